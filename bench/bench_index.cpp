// The catalog library's figures, each beside its target, measured in one run:
//   - a library of FILES catalog files of RECORDS records each, made from BASE (a catalog of real
//     names, such as a scan of a system's folders): each file starts at another point of BASE's
//     records and takes them round until it holds RECORDS, under one catalog and disks
//     "Disk F-K";
//   - the build of one file's index against ReadCatalogFile of that file (the best of three
//     rounds of each, as the machine may be shared), bytes per record;
//   - queries over the whole library through the indexes, warm (median of several rounds):
//     a selective substring, the first 1,000 hits of a common term, the full count of its hits
//     (the count path: no hit made), all of its hits listed with their paths (no target), a
//     2-character term; and loading every file to search it in memory, for the ratio. The
//     processor time of the selective search, the count and the listing is printed under their
//     figures: on a loaded machine it tells the search's own cost from the wait for a core.
//
// Usage: bench_index BASE DIR FILES RECORDS [SELECTIVE] [COMMON] [SHORT]
// DIR receives the library (kept for bench/index.sh's command-line figures).

#include "bench/bench_library.h"
#include "index/catalog_index.h"
#include "model/catalog_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <vector>

namespace {

using benchlibrary::Figure;
using benchlibrary::MakeLibrary;
using benchlibrary::Median;
using benchlibrary::Seconds;

// The best of a few rounds: on a shared machine the other rounds measure the others' load.
double Best(const std::function<void()>& work)
{
    double best = Seconds(work);
    for (int i = 1; i < 3; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// The processor time this process spent (all its threads) on `work`, in seconds.
double CpuSeconds(const std::function<void()>& work)
{
    const std::clock_t start = std::clock();
    work();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_index BASE DIR FILES RECORDS [SELECTIVE] [COMMON] [SHORT]\n");
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const int files = std::atoi(argv[3]);
    const qint64 records = std::atoll(argv[4]);
    const QString selective = QString::fromLocal8Bit(argc > 5 ? argv[5] : "xinerama");
    const QString common = QString::fromLocal8Bit(argc > 6 ? argv[6] : "lib");
    const QString shortTerm = QString::fromLocal8Bit(argc > 7 ? argv[7] : "qz");
    if (!MakeLibrary("bench_index", base, dir, files, records))
        return 1;
    const QStringList library = FindLibraryCatalogs(dir);
    std::printf("library: %lld files of %lld records (%lld records)\n", (long long)library.size(),
                (long long)records, (long long)(records * library.size()));

    // Build: one file against reading it, then the rest.
    const double read = Best([&] {
        CItemList list;
        ReadCatalogFile(list, library.first());
    });
    TIndexBuildResult first;
    const double build = Best([&] { BuildCatalogIndex(library.first(), &first); });
    qint64 totalRecords = first.records, totalBytes = first.indexBytes;
    double buildAll = build;
    for (qsizetype i = 1; i < library.size(); ++i) {
        TIndexBuildResult result;
        bool built = false;
        buildAll += Seconds([&] { RefreshCatalogIndex(library[i], &built, &result); });
        totalRecords += result.records;
        totalBytes += result.indexBytes;
    }
    std::printf("ReadCatalogFile of one file: %.3f s; index build of it: %.3f s (best of 3 each); all %lld files: "
                "%.2f s\n",
                read, build, (long long)library.size(), buildAll);
    Figure("index build / ReadCatalogFile (one file)", build / read, "x", "<= 10", build / read <= 10);
    const double perRecord = double(totalBytes) / double(std::max<qint64>(1, totalRecords));
    Figure("index size per record", perRecord, "B", "<= 150", perRecord <= 150);

    const auto search = [&](const QString& pattern, qint64 limit, qint64* hits) {
        TSearchQuery query;
        query.pattern = pattern;
        qint64 n = 0;
        SearchCatalogFiles(library, query, {}, [&](TLibraryHit&&) { return ++n < limit; }, {});
        *hits = n;
    };
    qint64 hits = 0;
    search(selective, 1LL << 62, &hits);  // warms the page cache
    const double selectiveTime = Median([&] { search(selective, 1LL << 62, &hits); });
    std::printf("selective \"%s\": %lld hits\n", qPrintable(selective), (long long)hits);
    Figure("selective substring, warm", selectiveTime * 1000, "ms", "<= 20", selectiveTime <= 0.020);
    const double selectiveCpu = CpuSeconds([&] { search(selective, 1LL << 62, &hits); });
    std::printf("  (processor time of one such search: %.3f ms)\n",
                selectiveCpu * 1000);
    const double firstThousand = Median([&] { search(common, 1000, &hits); });
    Figure(qPrintable(QStringLiteral("\"%1\", first 1,000 hits").arg(common)), firstThousand * 1000, "ms", "<= 20",
           firstThousand <= 0.020);
    // `recheck`: with a size limit that every record passes, so that the count decides on every
    // candidate's record rather than take its trigram list's length.
    const auto count = [&](const QString& pattern, qint64* hits, bool recheck = false) {
        TSearchQuery query;
        query.pattern = pattern;
        if (recheck)
            query.maxSize = std::numeric_limits<qint64>::max();
        if (!CountCatalogFiles(library, query, {}, hits, {}))
            *hits = -1;
    };
    qint64 counted = 0;
    const double fullCount = Median([&] { count(common, &counted); });
    std::printf("\"%s\": %lld hits counted\n", qPrintable(common), (long long)counted);
    Figure(qPrintable(QStringLiteral("\"%1\", full count").arg(common)), fullCount * 1000, "ms", "<= 100",
           fullCount <= 0.100);
    std::printf("  (processor time of one count, both threads: %.3f ms)\n",
                CpuSeconds([&] { count(common, &counted); }) * 1000);
    const double fullRecheck = Median([&] { count(common, &counted, true); });
    std::printf("\"%s\" with --max-size 2^63-1 (every candidate's record read and matched): %lld hits counted\n",
                qPrintable(common), (long long)counted);
    Figure(qPrintable(QStringLiteral("\"%1\", full count, every candidate rechecked").arg(common)),
           fullRecheck * 1000, "ms", "<= 100", fullRecheck <= 0.100);
    std::printf("  (processor time of one such count, both threads: %.3f ms)\n",
                CpuSeconds([&] { count(common, &counted, true); }) * 1000);
    const double allCommon = Median([&] { search(common, 1LL << 62, &hits); });
    std::printf("\"%s\", all %lld hits listed with their paths: %.3f ms (no target; the count above is the "
                "target's figure)\n",
                qPrintable(common), (long long)hits, allCommon * 1000);
    std::printf("  (processor time of one such search: %.3f ms)\n",
                CpuSeconds([&] { search(common, 1LL << 62, &hits); }) * 1000);
    const double shortTime = Median([&] { search(shortTerm, 1LL << 62, &hits); });
    std::printf("2-character \"%s\": %lld hits, %.3f s (bench/index.sh sets it beside grep -c -i)\n",
                qPrintable(shortTerm), (long long)hits, shortTime);
    std::printf("SHORT_SECONDS %.6f\n", shortTime);

    // Loading every file and searching it in memory, once (it is the slow side).
    qint64 memoryHits = 0;
    const double memory = Seconds([&] {
        for (const QString& file : library) {
            CItemList list;
            ReadCatalogFile(list, file);
            TSearchQuery query;
            query.pattern = selective;
            memoryHits += qint64(FindItems(list, query).size());
        }
    });
    std::printf("load and search in memory: %.3f s, %lld hits\n", memory, (long long)memoryHits);
    Figure("selective via indexes / load + search in memory", selectiveTime / memory, "x", "<= 0.02",
           selectiveTime / memory <= 0.02);
    return 0;
}
