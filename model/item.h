#pragma once
// One catalog record and the kinds a record can have.
//
// The catalog tree is not stored as links: it is encoded in the order of the records in the
// item list (pre-order) and in each record's level (0 catalog, 1 disk, 2 and more for what was
// found on the disk). See item_list.h for the walks that rely on this.

#include "model/item_name.h"

#include <QtGlobal>

enum : qint32 {
    ITEM_FILE = 0,
    ITEM_FOLDER = 1,
    ITEM_CATALOG = 2,
    ITEM_DISK = 3,
};

struct TItem {
    CItemName name;   // bare name; for a disk the name given when added, for a catalog its name
    qint32 kind = ITEM_FILE;
    qint32 level = 0;
    qint64 size = 0;  // bytes; folders, disks and catalogs carry the total beneath them
    qint64 time = 0;  // FILETIME count: 100 ns since 1601-01-01 (UTC for files, local for the rest)

    friend bool operator==(const TItem& a, const TItem& b)
    {
        return a.kind == b.kind && a.level == b.level && a.size == b.size && a.time == b.time &&
               a.name == b.name;
    }
    friend bool operator!=(const TItem& a, const TItem& b) { return !(a == b); }
};
