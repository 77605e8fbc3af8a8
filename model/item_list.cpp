/*
 * Creates catalog and disk records and walks the pre-order list by level to find or remove a
 * record's run.
 */
#include "model/item_list.h"

#include "platform/filetime.h"

TItem NewCatalogItem(const QString& name)
{
    return TItem{name, ITEM_CATALOG, 0, 0, LocalNowFileTime()};
}

TItem NewDiskItem(const QString& name)
{
    return TItem{name, ITEM_DISK, 1, 0, LocalNowFileTime()};
}

POSITION FindCatalogRunEnd(const CItemList& list, POSITION catalog)
{
    POSITION last = catalog;
    // With catalog A, a disk, a file, then catalog B, the walk from A stops at B and returns the
    // file.
    for (POSITION pos = list.Next(catalog); pos; pos = list.Next(pos)) {
        if (list.GetAt(pos).level == 0)
            return last;
        last = pos;
    }
    return nullptr;
}

int RemoveRun(CItemList& list, POSITION position)
{
    const qint32 level = list.GetAt(position).level;
    int removed = 0;
    // The successor is read before removal so the walk never steps from a removed record.
    POSITION pos = list.Next(position);
    list.RemoveAt(position);
    ++removed;
    while (pos && list.GetAt(pos).level > level) {
        const POSITION next = list.Next(pos);
        list.RemoveAt(pos);
        ++removed;
        pos = next;
    }
    return removed;
}
