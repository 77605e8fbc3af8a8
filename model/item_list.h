#pragma once
// The item list and the walks every user of it relies on.
//
// Records are kept in pre-order: a catalog (level 0) is followed by its disks (level 1), a disk
// by what its scan found (level 2 and more), each folder directly by its contents. The run of a
// record is the record itself and the records after it up to, not including, the first later
// record whose level is less than or equal to its own.

#include "model/clist.h"
#include "model/item.h"

using CItemList = CList<TItem, const TItem&>;

// A new catalog or disk record: size 0 and "now" as the local wall-clock time.
TItem NewCatalogItem(const QString& name);
TItem NewDiskItem(const QString& name);

// Where a new disk goes in catalog `catalog`'s run: the last record before the next catalog, or
// `catalog` itself when a catalog follows at once; none when the run reaches the end of the list
// (the disk is then appended).
POSITION FindCatalogRunEnd(const CItemList& list, POSITION catalog);

// Removes `position`'s whole run, files included, each record once; records before and after it
// keep their positions. Returns the number of records removed.
int RemoveRun(CItemList& list, POSITION position);

// Calls f(POSITION, const TItem&) for every direct child of `parent`, in list order.
template <class F>
void ForEachDirectChild(const CItemList& list, POSITION parent, F&& f)
{
    const qint32 parentLevel = list.GetAt(parent).level;
    for (POSITION pos = list.Next(parent); pos;) {
        const POSITION current = pos;
        const TItem& item = list.GetNext(pos);
        if (item.level <= parentLevel)
            break;
        if (item.level == parentLevel + 1)
            f(current, item);
    }
}

// Context of the whole-list walk: the latest catalog and disk met (none before the first one).
struct CWalkContext {
    const TItem* catalog = nullptr;
    const TItem* disk = nullptr;
};

// Walks the whole list from the head. A record of level 0 becomes the current catalog, one of
// level 1 the current disk; f(POSITION, const TItem&, const CWalkContext&) sees every record with
// the context after that record was taken in.
template <class F>
void WalkWithContext(const CItemList& list, F&& f)
{
    CWalkContext context;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        const TItem& item = list.GetNext(pos);
        if (item.level == 0) {
            context.catalog = &item;  // the disk is not reset: records before a disk keep the last one
        } else if (item.level == 1) {
            context.disk = &item;
        }
        f(current, item, context);
    }
}

// The insertion rule of a scan: `item` goes right after `insertionPoint` (appended when none)
// and becomes the new insertion point. Returns its position.
inline POSITION InsertAtPoint(CItemList& list, POSITION& insertionPoint, const TItem& item)
{
    insertionPoint = list.InsertAfter(insertionPoint, item);
    return insertionPoint;
}
