#pragma once
// Finding files that occur more than once across the open catalogs.
//
// The file records (level 2 and more) of a snapshot are grouped by a key: name and size, size and
// last-write time, or name alone. Names are compared exactly, as stored. Only groups of two or
// more records are kept. Each group lists its records in list order, with their catalog, disk
// and folder path (TSearchHit, as the search gives them); groups come largest waste first.
//
// The grouping reads only the snapshot, so it may run on any thread. Its hits carry POSITIONs
// that are only as fresh as the snapshot (see model/search.h).

#include "model/search.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

enum : int {
    DUPLICATE_KEY_NAME_SIZE = 0,  // same name and same size (the default)
    DUPLICATE_KEY_SIZE_TIME = 1,  // same size and same last-write time, whatever the name
    DUPLICATE_KEY_NAME = 2,       // same name, whatever the size
};

struct TDuplicateQuery {
    int nKey = DUPLICATE_KEY_NAME_SIZE;
    // A non-empty file counts when its size is at least this; an empty one only with bIncludeEmpty.
    qint64 nMinSize = 0;
    bool bIncludeEmpty = false;
    // Only the records of this record's run (a catalog, disk or folder); none: the whole list.
    POSITION scope = nullptr;
};

struct TDuplicateGroup {
    qint64 nSize = 0;     // the largest member's size
    qint64 nMinSize = 0;  // the smallest member's size (differs from nSize only by name)
    // Bytes that the copies beyond the first take: the sum of the sizes less the largest one,
    // which is (count - 1) x size when all sizes are equal.
    qint64 nWasted = 0;
    std::vector<TSearchHit> members;  // in list order
};

// Groups the files of `snapshot` as `query` asks, into `groups` (replaced). Groups are sorted by
// wasted bytes, then by size, largest first, then by their first member's place in the list.
// Returns false, with `groups` emptied, when stopped by `cancel` (checked every few thousand
// records) or when the query's key is unknown; a scope that the snapshot does not hold gives no
// groups.
bool FindDuplicates(const CSearchSnapshot& snapshot, const TDuplicateQuery& query,
                    std::vector<TDuplicateGroup>& groups, const std::atomic<bool>* cancel = nullptr);

// The same over a live list, on the thread that owns it.
std::vector<TDuplicateGroup> FindDuplicates(const CItemList& list, const TDuplicateQuery& query);

// "3 files, 300 bytes each, 600 bytes wasted"; "2 files, 10 to 1000 bytes, 10 bytes wasted" when
// the sizes differ. `format` writes each number; plain decimal when none is given (the window
// passes its grouping, "1,048,576").
QString FormatDuplicateGroup(const TDuplicateGroup& group, QString (*format)(qint64) = nullptr);
// "2 groups, 1200 bytes wasted" ("1 group, ...", "0 groups, 0 bytes wasted").
QString FormatDuplicateSummary(const std::vector<TDuplicateGroup>& groups);
