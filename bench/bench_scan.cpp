// Scan speed and memory: ScanFolder of a whole tree into an item list with two threads and with
// one, each timed against `find DIR -printf '%s %T@ %p\n' > /dev/null` on the same tree in the
// same run (warm cache, best of several runs each, taken in turns so that all see the same load),
// and the resident memory per record after the first scan.
//
//   bench_scan DIR [RUNS]
#include "model/scanner.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using CClock = std::chrono::steady_clock;

double Seconds(CClock::time_point start)
{
    return std::chrono::duration<double>(CClock::now() - start).count();
}

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Runs find with its output thrown away; returns the wall time, or a negative value on failure.
double TimeFind(const char* dir)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char find[] = "find";
    char format[] = "-printf";
    char pattern[] = "%s %T@ %p\n";
    char* argv[] = {find, const_cast<char*>(dir), format, pattern, nullptr};
    const CClock::time_point start = CClock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan DIR [RUNS]\n");
        return 2;
    }
    const char* dir = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString path = QString::fromLocal8Bit(dir);

    // The add-disk worker reports progress; so does the benchmark, to pay what it pays.
    qint64 reports = 0;
    CScanHooks hooks;
    hooks.onProgress = [&reports](const CScanProgress&) { ++reports; };

    if (TimeFind(dir) < 0) {  // warms the cache
        std::fprintf(stderr, "bench_scan: find failed on %s\n", dir);
        return 1;
    }

    double bestFind = 1e9;
    double bestScan[2] = {1e9, 1e9};  // two threads, one thread
    long records = 0;
    double bytesPerRecord = 0;
    qint64 total = 0;
    for (int run = 0; run < runs; ++run) {
        const double find = TimeFind(dir);
        if (find < 0) {
            std::fprintf(stderr, "bench_scan: find failed on %s\n", dir);
            return 1;
        }
        bestFind = std::min(bestFind, find);

        for (int one = 0; one < 2; ++one) {
            hooks.threads = one ? 1 : 2;
            const long residentBefore = ResidentBytes();
            CItemList list;
            const CClock::time_point start = CClock::now();
            const ScanResult result = ScanFolder(list, path, 2, true, nullptr, hooks);
            bestScan[one] = std::min(bestScan[one], Seconds(start));
            if (run == 0 && one == 0) {
                records = list.GetCount();
                total = result.total;
                bytesPerRecord = records > 0 ? double(ResidentBytes() - residentBefore) / double(records) : 0;
            } else if (list.GetCount() != records || result.total != total) {
                std::fprintf(stderr, "bench_scan: the scans of %s differ\n", dir);
                return 1;
            }
        }
    }
    if (records == 0) {
        std::fprintf(stderr, "bench_scan: nothing recorded under %s\n", dir);
        return 1;
    }

    const double ratio = bestScan[0] / bestFind;
    std::printf("scan, two threads: %ld records (%lld bytes) in %.3f s, best of %d: %.0f records/s\n",
                records, static_cast<long long>(total), bestScan[0], runs, double(records) / bestScan[0]);
    std::printf("scan, one thread: %.3f s, best of %d\n", bestScan[1], runs);
    std::printf("find: %.3f s, best of %d\n", bestFind, runs);
    std::printf("ratio scan/find: two threads %.2f (target <= 0.60) %s; one thread %.2f\n", ratio,
                ratio <= 0.6 ? "ok" : "OVER", bestScan[1] / bestFind);
    std::printf("memory: %.1f bytes per record resident after the scan (target <= 110) %s\n", bytesPerRecord,
                bytesPerRecord <= 110 ? "ok" : "OVER");
    return 0;
}
