#pragma once
// An index file's format and freshness: the stamp of the catalog file it was built from, its meta
// table, the check that it may answer for the catalog file as it is now, and how names are stored.

#include "index/catalog_index.h"
#include "index/sqlite_db.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// The index format this program writes and reads; an index of a higher number is left alone.
// Format 4 keeps the trigram lists in a table of its own and packs the records in chunks
// (formats 1-3 used SQLite's full-text index and a row per record); an index of an older format
// is rebuilt.
constexpr int kIndexFormat = 4;
constexpr int kApplicationId = 0x51494458;  // "QIDX": tells our index from other SQLite files
constexpr qint64 kFoldedRangeRecords = 65536;  // records per row of the folded-names table

// What identifies one version of a catalog file.
struct TCatalogStamp {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 device = 0;
    qint64 inode = 0;
    QByteArray hash;  // a 64-bit hash of the first and last 16 KiB and the size

    bool operator==(const TCatalogStamp& other) const
    {
        return size == other.size && mtimeNs == other.mtimeNs && device == other.device && inode == other.inode &&
               hash == other.hash;
    }
};

// The stamp of the catalog file at `path` as it is now; false when it cannot be read.
bool ReadCatalogStamp(const QString& path, TCatalogStamp* stamp);

// The meta table's values.
struct TIndexMeta {
    int format = 0;
    TCatalogStamp stamp;
    qint64 records = 0;
    CReadResult read;
};

// Opens the index of `catalogFile` read-only into `db` and checks it against the catalog file as
// it is now; *reason says what is wrong when it is not Fresh.
EIndexState OpenCheckedIndex(const QString& catalogFile, CSqliteDb& db, TIndexMeta* meta, QString* reason);

// Names are stored as UTF-8, or as UTF-16 units when they hold an unpaired surrogate (which
// UTF-8 cannot carry).
bool HasLoneSurrogate(QStringView text);
qsizetype CodePointCount(QStringView text);
