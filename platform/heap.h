#pragma once
// How the C library's heap serves the program's threads.

// Makes every thread allocate from one shared heap. Call it first in main(), before any thread
// starts. A catalog read on a worker thread allocates a block per name; in a heap of its own,
// the C library makes every new page of it writable by a separate system call (about 24,000 for
// a million records), each of which stops the program's other threads to flush their address
// translations: the same read took up to twice the time it takes on the main thread.
// Does nothing where the C library has no such setting.
void ShareOneHeapAcrossThreads();
