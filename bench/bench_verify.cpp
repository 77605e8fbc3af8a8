// Verify speed: a scan of a tree compared with the disk of a catalog made from the same tree,
// against the scan alone (warm cache, best of several runs each, taken in turns so that both see
// the same load). The catalog is in memory, as it is in the window: loading the file is not
// counted.
//
//   bench_verify DIR [RUNS]
#include "model/disk_compare.h"
#include "model/scanner.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using CClock = std::chrono::steady_clock;

double Seconds(CClock::time_point start)
{
    return std::chrono::duration<double>(CClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_verify DIR [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // The catalog: one disk holding the tree, as an add makes it (this also warms the cache).
    CItemList catalog;
    catalog.AddTail(NewCatalogItem(QStringLiteral("Catalog1")));
    const POSITION disk = catalog.AddTail(NewDiskItem(QStringLiteral("Disk 001")));
    ScanFolder(catalog, path, 2, true, disk);
    if (catalog.GetCount() <= 2) {
        std::fprintf(stderr, "bench_verify: nothing recorded under %s\n", argv[1]);
        return 1;
    }

    CScanHooks hooks;  // the worker reports progress; so does the benchmark
    hooks.onProgress = [](const CScanProgress&) {};
    double bestScan = 1e9;
    double bestVerify = 1e9;
    double bestCompare = 1e9;
    TDiskComparison comparison;
    for (int run = 0; run < runs; ++run) {
        {
            CItemList scanned;
            const CClock::time_point start = CClock::now();
            ScanFolder(scanned, path, 2, true, nullptr, hooks);
            bestScan = std::min(bestScan, Seconds(start));
        }
        {
            CItemList scanned;
            const CClock::time_point start = CClock::now();
            ScanFolder(scanned, path, 2, true, nullptr, hooks);
            const CClock::time_point compareStart = CClock::now();
            comparison = CompareDisk(catalog, disk, scanned);
            bestCompare = std::min(bestCompare, Seconds(compareStart));
            bestVerify = std::min(bestVerify, Seconds(start));
        }
    }
    if (!comparison.Matches()) {
        std::fprintf(stderr, "bench_verify: the tree changed during the run (%s)\n",
                     FormatComparisonSummary(comparison).toUtf8().constData());
        return 1;
    }
    // A verify is a scan and then the comparison: the best comparison over the best scan is the
    // figure least disturbed by other work on the machine; the ratio of the whole runs is printed too.
    const double ratio = (bestScan + bestCompare) / bestScan;
    std::printf("verify: %d records, scan %.3f s, scan and compare %.3f s (compare alone %.1f ms), best of %d\n",
                catalog.GetCount() - 2, bestScan, bestVerify, bestCompare * 1000, runs);
    std::printf("ratio verify/scan: %.2f (target <= 1.20) %s; whole runs: %.2f\n", ratio, ratio <= 1.2 ? "ok" : "OVER",
                bestVerify / bestScan);
    return 0;
}
