#pragma once
// Comparing a disk of the catalogs with a fresh scan of its medium, and updating the disk from it.
//
// Records are matched by their path relative to the disk root, folder by folder: names are
// compared exactly. A record found only in the scan is added, one found only in the catalog
// removed; an added or removed folder stands for everything beneath it (its contents are not
// listed one by one). A file on both sides has changed when its size or time differs; a folder
// when its time differs (its size follows from its contents, which are compared themselves); an
// entry that became a folder, or the other way round, when its kind differs, and then its
// contents are part of that one change.

#include "model/item_list.h"

#include <QString>
#include <QtGlobal>

#include <vector>

enum : int {
    DISK_CHANGE_ADDED = 0,
    DISK_CHANGE_REMOVED = 1,
    DISK_CHANGE_CHANGED = 2,
};

struct TDiskDifference {
    int nChange = DISK_CHANGE_CHANGED;
    QString path;  // from the disk root, '/' between names; a folder's path ends with '/'
    // The catalog's record (removed, changed) and the scan's (added, changed).
    TItem oldItem;
    TItem newItem;
};

struct TDiskComparison {
    // In the catalog's order: each folder's entries of the catalog (changed or removed ones
    // among them), then the entries only the scan has, each folder's contents right after it.
    std::vector<TDiskDifference> differences;
    int nAdded = 0;
    int nRemoved = 0;
    int nChanged = 0;
    int nUnchanged = 0;  // entries found on both sides without a difference

    bool Matches() const { return differences.empty(); }
};

// Compares the records beneath the disk record at `disk` in `list` with `scanned`, the records of
// a scan of the medium (its entries at level 2, as an add scans them, in pre-order). Neither
// list is changed.
TDiskComparison CompareDisk(const CItemList& list, POSITION disk, const CItemList& scanned);

// "12 added, 3 removed, 5 changed".
QString FormatComparisonSummary(const TDiskComparison& comparison);
// One line per difference: "+ path", "- path", or "~ path (...)" naming what changed:
// "size 10 -> 12", "time 2020-01-01 10:00:00 -> 2020-01-02 09:30:00" (with the fraction of the
// second, "10:00:00.1250000", when the two differ only there), "kind file -> folder".
QString FormatDifference(const TDiskDifference& difference);

// Replaces the records beneath the disk record at `disk` with every record of `scanned` (moved,
// leaving it empty), gives the disk the size `total` and corrects the size of the catalog record
// at `catalog` by the difference. The disk record keeps its name, time and position. Positions
// of the removed records become invalid.
void ReplaceDiskRun(CItemList& list, POSITION catalog, POSITION disk, CItemList& scanned, qint64 total);

// Whether a record beneath the disk record at `disk` has a name beginning with '.': such a disk
// was scanned with hidden names, and is updated and verified the same way.
bool DiskHoldsHiddenNames(const CItemList& list, POSITION disk);

// A disk named `diskName` in the list: within the first catalog named `catalogName`, or in any
// catalog when that is empty. Sets `catalog` and `disk` and returns 1 when there is exactly one;
// returns 0 when there is none and 2 or more (the count) when several catalogs hold such a disk.
int FindDiskByName(const CItemList& list, const QString& catalogName, const QString& diskName, POSITION& catalog,
                   POSITION& disk);
