#include "platform/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void ShareOneHeapAcrossThreads()
{
#ifdef __GLIBC__
    // The main heap grows by the program break, in steps that leave room for the next blocks.
    mallopt(M_ARENA_MAX, 1);
#endif
}
