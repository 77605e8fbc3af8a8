#pragma once
// The CSV export: the selected records of every catalog as semicolon-separated lines.

#include "model/item_list.h"

#include <QString>

// Writes "Index;Item;Size;Disk;Catalog" and then one line per selected record: its running
// number within its catalog (from 1), name, size, and the names of the disk and catalog it
// belongs to. A record is selected when it lies below a disk (level 2 or more), its level is at
// most deepestLevel (-1: any) and its kind equals `kind` (-1: any); records deeper than
// deepestLevel are passed over entirely. Fields are written as they are, without quotes.
//
// The text is in the system's 8-bit code page (ToAnsiCodePage), every line ends with CR LF and
// is written whole, however long. The file is replaced atomically; false with the reason in *error when it cannot be written.
bool ExportCsv(const CItemList& list, const QString& path, qint32 deepestLevel, qint32 kind,
               QString* error = nullptr);

// The walk both exports share: calls f(index, item, diskName, catalogName) for every selected
// record, in list order.
template <class F>
void ForEachExportedRecord(const CItemList& list, qint32 deepestLevel, qint32 kind, F&& f)
{
    // Converted once per catalog and disk, not for every record that shows them.
    QString catalog;
    QString disk;
    qint32 index = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        if (deepestLevel != -1 && item.level > deepestLevel)
            continue;
        if (item.level == 0) {
            catalog = item.name;
            index = 0;
        } else if (item.level == 1) {
            disk = item.name;
        } else if (kind == -1 || kind == item.kind) {
            f(++index, item, disk, catalog);
        }
    }
}
