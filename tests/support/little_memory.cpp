#include "tests/support/little_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Limits this process to `headroom` bytes beyond what it uses now, runs `body` and exits with
// its result.
[[noreturn]] void RunLimited(std::size_t headroom, const std::function<int()>& body)
{
#ifdef __GLIBC__
    // Heap already freed is room no limit counts: give back what can be given, then take up the
    // rest, until the heap has to grow.
    malloc_trim(0);
    for (const std::size_t size : {4096, 64}) {
        const void* const top = sbrk(0);
        while (std::malloc(size) && sbrk(0) == top) {
        }
    }
#endif
    // The address space, and the writable memory within it: the other threads' malloc heaps
    // reserve address space that they make writable as they grow.
    std::size_t space = 0;
    std::size_t data = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            unsigned long kb = 0;
            if (std::sscanf(line, "VmSize: %lu kB", &kb) == 1)
                space = kb * 1024;
            if (std::sscanf(line, "VmData: %lu kB", &kb) == 1)
                data = kb * 1024;
        }
        std::fclose(status);
    }
    const rlimit spaceLimit{space + headroom, space + headroom};
    const rlimit dataLimit{data + headroom, data + headroom};
    if (space == 0 || data == 0 || setrlimit(RLIMIT_AS, &spaceLimit) != 0 || setrlimit(RLIMIT_DATA, &dataLimit) != 0)
        _exit(100);
    _exit(body());
}

}  // namespace

int RunWithLittleMemory(std::size_t headroom, const std::function<int()>& body)
{
    // A fork of this process would inherit the malloc arenas of threads that earlier tests ran,
    // with their freed memory: the body's own threads take those arenas over and find room that
    // no limit counts. The thread-safe death test style starts the child from a fresh exec of the
    // test program instead, which has run only this test up to here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int result = -1;
    EXPECT_EXIT(RunLimited(headroom, body),
                [&result](int status) {
                    result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    return true;
                },
                "");
    return result;
}
