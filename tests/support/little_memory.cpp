#include "tests/support/little_memory.h"

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

int RunWithLittleMemory(std::size_t headroom, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
#ifdef __GLIBC__
        // Heap the parent freed is room no limit counts: give back what can be given, then take
        // up the rest, until the heap has to grow.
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
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
