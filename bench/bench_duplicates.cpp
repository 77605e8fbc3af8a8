// Grouping a generated catalog of 1,000,000 records (by default) into duplicates, by each key,
// on a snapshot as the window's panel does. Prints the median and the best of several rounds,
// the time to take the snapshot, and, as a yardstick of the machine's load, the median of a text
// search over the same snapshot in the same run (bench/search.sh times it against grep).
//
// Usage: bench_duplicates [RECORDS]

#include "model/duplicates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using CClock = std::chrono::steady_clock;

constexpr int kRuns = 7;

double Milliseconds(CClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(CClock::now() - start).count();
}

// Four catalogs of ten disks; each disk holds folders of 40 files. One file in twenty is a copy of
// a file met earlier (same name, size and date), as when discs hold some files of older ones.
void Build(CItemList& list, int nRecords)
{
    std::mt19937_64 random(20261214);
    struct TFile {
        QString name;
        qint64 size;
        qint64 time;
    };
    std::vector<TFile> seen;
    const int perDisk = std::max(1, nRecords / 40);
    int disk = 0;
    while (list.GetCount() < nRecords) {
        if (disk % 10 == 0)
            list.AddTail(TItem{QStringLiteral("Catalog %1").arg(disk / 10 + 1), ITEM_CATALOG, 0, 0, 0});
        list.AddTail(TItem{QStringLiteral("Disk %1").arg(++disk, 3, 10, QLatin1Char('0')), ITEM_DISK, 1, 0, 0});
        const int end = std::min(nRecords, list.GetCount() + perDisk);
        for (int folder = 0; list.GetCount() < end; ++folder) {
            list.AddTail(TItem{QStringLiteral("folder %1").arg(folder), ITEM_FOLDER, 2, 0, 0});
            for (int i = 0; i < 40 && list.GetCount() < end; ++i) {
                if (!seen.empty() && random() % 20 == 0) {
                    const TFile& copy = seen[random() % seen.size()];
                    list.AddTail(TItem{copy.name, ITEM_FILE, 3, copy.size, copy.time});
                    continue;
                }
                TFile file{QStringLiteral("file %1.dat").arg(random() % 400000), static_cast<qint64>(random() % 50000000),
                           128000000000000000LL + static_cast<qint64>(random() % 100000000) * 100000000LL};
                list.AddTail(TItem{file.name, ITEM_FILE, 3, file.size, file.time});
                seen.push_back(std::move(file));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int nRecords = argc > 1 ? std::atoi(argv[1]) : 1000000;
    CItemList list(256);
    Build(list, nRecords);

    CClock::time_point start = CClock::now();
    const CSearchSnapshot snapshot(list);
    std::printf("snapshot of %d records: %.1f ms\n", snapshot.GetCount(), Milliseconds(start));

    std::vector<double> searchTimes;
    TSearchQuery text;
    text.pattern = QStringLiteral("file 12");
    const CSearchMatcher matcher(text);
    for (int run = 0; run < kRuns; ++run) {
        long hits = 0;
        start = CClock::now();
        SearchSnapshot(snapshot, matcher, [&hits](TSearchHit&&) {
            ++hits;
            return true;
        });
        searchTimes.push_back(Milliseconds(start));
    }
    std::sort(searchTimes.begin(), searchTimes.end());
    const double searchMedian = searchTimes[searchTimes.size() / 2];
    std::printf("yardstick: text search over the snapshot, median %.1f ms\n", searchMedian);

    const struct {
        int key;
        const char* name;
    } keys[] = {{DUPLICATE_KEY_NAME_SIZE, "name and size"}, {DUPLICATE_KEY_SIZE_TIME, "size and time"},
                {DUPLICATE_KEY_NAME, "name"}};
    for (const auto& key : keys) {
        TDuplicateQuery query;
        query.nKey = key.key;
        std::vector<double> times;
        std::vector<TDuplicateGroup> groups;
        for (int run = 0; run < kRuns; ++run) {
            groups.clear();
            start = CClock::now();
            FindDuplicates(snapshot, query, groups);
            times.push_back(Milliseconds(start));
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        const bool within = key.key != DUPLICATE_KEY_NAME_SIZE || median <= 300;
        std::printf("group by %s: median %.1f ms (%.1f x the text search), best %.1f ms, %s%s\n", key.name, median,
                    median / searchMedian, times.front(), FormatDuplicateSummary(groups).toUtf8().constData(),
                    key.key == DUPLICATE_KEY_NAME_SIZE ? (within ? " target <= 300 ms ok" : " target <= 300 ms OVER")
                                                       : "");
    }
    return 0;
}
