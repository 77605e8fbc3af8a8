#pragma once
// What the catalog library benchmarks share: timing, the figure lines, and the library of catalog
// files they search.

#include "model/catalog_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchlibrary {

inline double Seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

inline double Median(const std::function<void()>& work, int rounds = 5)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(Seconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One figure beside its target.
inline void Figure(const char* what, double value, const char* unit, const char* target, bool met)
{
    std::printf("%-58s %12.3f %-4s target %-22s %s\n", what, value, unit, target, met ? "ok" : "MISSED");
    std::fflush(stdout);
}

// The library's file number `f` (from 0) in `dir`.
inline QString LibraryFile(const QString& dir, int f)
{
    return QDir(dir).filePath(QStringLiteral("catalog-%1.xml").arg(f + 1, 2, 10, QLatin1Char('0')));
}

// Writes the FILES catalog files of the library to DIR, those not there yet: each file starts at
// another point of BASE's records and takes them round until it holds RECORDS, under one catalog
// and disks "Disk F-K". `program` names the benchmark in its messages.
inline bool MakeLibrary(const char* program, const QString& base, const QString& dir, int files, qint64 records)
{
    CItemList source;
    if (ReadCatalogFile(source, base).outcome != ReadOutcome::Accepted) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, qPrintable(base));
        return false;
    }
    std::vector<TItem> items;  // the records found on disks (level 2 and deeper), in order
    for (POSITION pos = source.GetHeadPosition(); pos;) {
        const TItem& item = source.GetNext(pos);
        if (item.level >= 2)
            items.push_back(item);
    }
    if (items.empty())
        return false;
    QDir().mkpath(dir);
    for (int f = 0; f < files; ++f) {
        const QString path = LibraryFile(dir, f);
        if (QFileInfo::exists(path))
            continue;
        CItemList list;
        list.AddTail(TItem{QStringLiteral("Library %1").arg(f + 1), ITEM_CATALOG, 0, 0, 0});
        size_t at = items.size() * size_t(f) / size_t(files);
        int disk = 0;
        while (list.GetCount() < records) {
            // A new disk wherever the base's records come back to a top-level entry after a round.
            if (disk == 0 || at % items.size() == 0)
                list.AddTail(TItem{QStringLiteral("Disk %1-%2").arg(f + 1).arg(++disk), ITEM_DISK, 1, 0, 0});
            const TItem& item = items[at % items.size()];
            ++at;
            // The first record of a disk must not be deeper than level 2.
            TItem copy = item;
            if (list.GetTail().level == 1)
                copy.level = 2;
            list.AddTail(copy);
        }
        QString error;
        if (!WriteCatalogFile(list, path, &error)) {
            std::fprintf(stderr, "%s: %s\n", program, qPrintable(error));
            return false;
        }
    }
    return true;
}

}  // namespace benchlibrary
