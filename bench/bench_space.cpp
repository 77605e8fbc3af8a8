// The space summary and treemap of a large disk.
//
//   bench_space write N FILE  a catalog file of one disk of N records: folders four deep, files
//                             with the extensions of a mixed disk (video, audio, photos, ...)
//   bench_space time FILE     loads FILE and times the summary and treemap of its largest disk
//                             (the best of five runs, and the median), on the list and on a
//                             snapshot of it
#include "model/catalog_file.h"
#include "model/space.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Rows go level 2 "collection", level 3 "album" (40 each), level 4 "part" (10 each) and level 5
// files. made counts every row, starting at 2 for the catalog and disk rows, and each loop stops
// when made reaches count. A count of 2 or less writes just those two rows.
int Write(int count, const QString& path)
{
    static const char* const extensions[] = {".mkv", ".mp4", ".mp3", ".flac", ".jpg", ".png", ".pdf", ".txt",
                                             ".zip", ".iso", ".cpp", ".h", ".py", ".dat", ""};
    // A 32-bit linear congruential generator that wraps by unsigned overflow. Shifting out the low
    // 8 bits drops the bits with the shortest cycles.
    quint32 seed = 2718;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Bench"), ITEM_CATALOG, 0, 0, 0});
    const POSITION disk = list.AddTail(TItem{QStringLiteral("Disk 001"), ITEM_DISK, 1, 0, 0});
    int made = 2;
    qint64 total = 0;
    const auto time = [&] { return 125911584000000000LL + qint64(next() % 500000000) * 10000000LL; };
    // Folders of 40 folders of 10 folders of files; every folder size is written after its run.
    const auto setSize = [&list](POSITION position, qint64 size) {
        // The item is copied out, changed and written back, because GetAt returns the item rather
        // than a place to change it.
        TItem item = list.GetAt(position);
        item.size = size;
        list.SetAt(position, item);
    };
    for (int a = 0; made < count; ++a) {
        const POSITION fa = list.AddTail(TItem{QStringLiteral("collection %1").arg(a), ITEM_FOLDER, 2, 0, time()});
        ++made;
        qint64 sizeA = 0;
        for (int b = 0; b < 40 && made < count; ++b) {
            const POSITION fb = list.AddTail(TItem{QStringLiteral("album %1").arg(b), ITEM_FOLDER, 3, 0, time()});
            ++made;
            qint64 sizeB = 0;
            for (int c = 0; c < 10 && made < count; ++c) {
                const POSITION fc = list.AddTail(TItem{QStringLiteral("part %1").arg(c), ITEM_FOLDER, 4, 0, time()});
                ++made;
                qint64 sizeC = 0;
                // Each part folder asks for 5 to 44 files.
                const int files = 5 + int(next() % 40);
                for (int f = 0; f < files && made < count; ++f) {
                    // 15 extensions; the last is empty, giving names with no extension.
                    const char* extension = extensions[next() % 15];
                    // A size below 4,000,000 shifted left 0 to 7 bits, at most 3,999,999 << 7 =
                    // 511,999,872 bytes.
                    const qint64 size = qint64(next() % 4000000) << (next() % 8);
                    list.AddTail(TItem{QStringLiteral("file %1%2").arg(f).arg(QLatin1String(extension)), ITEM_FILE,
                                       5, size, time()});
                    ++made;
                    sizeC += size;
                }
                // A folder's size is set only after all rows under it are added, so each level
                // holds the sum of the level below.
                setSize(fc, sizeC);
                sizeB += sizeC;
            }
            setSize(fb, sizeB);
            sizeA += sizeB;
        }
        setSize(fa, sizeA);
        total += sizeA;
    }
    // The disk's size is the sum of every collection, the same total that is printed.
    setSize(disk, total);
    QString error;
    if (!WriteCatalogFile(list, path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d records, %lld bytes on the disk\n", list.GetCount(), static_cast<long long>(total));
    return 0;
}

int Time(const QString& path)
{
    CItemList list;
    if (ReadCatalogFile(list, path).outcome != ReadOutcome::Accepted) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        return 1;
    }
    // The largest disk by records.
    POSITION disk = nullptr;
    // Each row at level 0 or 1 closes the current run. run counts a disk's own row plus the rows
    // up to the next catalog or disk row. A catalog row sets current to null, so its run is never
    // taken as a disk. For a catalog, disk A, 3 rows, disk B and 1 row: A's run is 4 and B's is 2,
    // so A wins. On a tie the first disk is kept.
    int best = -1, run = 0;
    POSITION current = nullptr;
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        const qint32 level = list.GetAt(pos).level;
        if (level <= 1) {
            if (current && run > best) {
                best = run;
                disk = current;
            }
            current = level == 1 ? pos : nullptr;
            run = 0;
        }
        ++run;
    }
    // The last disk's run ends at the end of the list, not at a row, so it is closed here.
    if (current && run > best) {
        best = run;
        disk = current;
    }
    if (!disk) {
        std::fprintf(stderr, "no disk in %s\n", qPrintable(path));
        return 1;
    }
    // Each of 5 runs times the summary and the treemap layout of the top-level entries' sizes in a
    // 1200 by 600 area. tiles comes from the last run. After sorting, the front is the best and
    // index 2 the median.
    const auto measure = [&](const char* what, auto&& compute) {
        std::vector<double> ms;
        size_t tiles = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            TSpaceSummary summary;
            compute(summary);
            std::vector<qint64> sizes;
            for (const TSpaceEntry& child : summary.children)
                sizes.push_back(child.size);
            tiles = LayoutTreemap(sizes, 0, 0, 1200, 600, 36).size();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("summary + treemap (%s) of a disk of %d records: best %.1f ms, median %.1f ms (%zu tiles)\n",
                    what, best, ms.front(), ms[ms.size() / 2], tiles);
    };
    measure("item list", [&](TSpaceSummary& s) { ComputeSpaceSummary(list, disk, 10, s); });
    // The snapshot is built outside the timed runs.
    const CSearchSnapshot snapshot(list);
    int index = 0;
    // The loop relies on the snapshot holding a record whose position is disk; it has no bound of
    // its own.
    while (snapshot.Records()[size_t(index)].position != disk)
        ++index;
    measure("snapshot", [&](TSpaceSummary& s) { ComputeSpaceSummary(snapshot, index, 10, s); });
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // QCoreApplication supplies arguments(); args[0] is the program.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for a non-numeric N, which writes only the two top rows.
    if (args.size() == 4 && args[1] == QLatin1String("write"))
        return Write(args[2].toInt(), args[3]);
    if (args.size() == 3 && args[1] == QLatin1String("time"))
        return Time(args[2]);
    // Exit code 2 is for usage; failures in Write and Time return 1.
    std::fprintf(stderr, "usage: bench_space write N FILE | bench_space time FILE\n");
    return 2;
}
