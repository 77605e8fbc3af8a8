#pragma once
// Texts of a record that depend on its kind.

#include <QString>
#include <QtGlobal>

// The date text of a record of kind `kind` (ITEM_*): files and folders in local time,
// catalogs and disks (which hold local time already) as stored.
QString FormatRecordTime(qint32 kind, qint64 fileTime);
