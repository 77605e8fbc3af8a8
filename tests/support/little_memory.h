#pragma once
// A child process with little memory to spare, for tests of what happens when memory runs out.
// A fresh process and RLIMIT_AS: POSIX only; sanitizer builds reserve too much address space to
// use it.

#include <cstddef>
#include <functional>

// Runs `body` in a child process (the test program started again and run up to this call) whose
// memory may grow by only `headroom` bytes beyond what it uses at the start, and returns the
// child's exit status: body's result, 100 when the limit could not be set, -1 after a crash or an
// abort. Call it from the test's own thread, the same number of times in every run of the test.
int RunWithLittleMemory(std::size_t headroom, const std::function<int()>& body);
