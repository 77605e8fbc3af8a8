/*
 * Builds a catalog's search index as an SQLite file and swaps it in for the old one.
 * BuildCatalogIndex holds the catalog lock, stamps the catalog file, reads it, and then has
 * WriteIndexFile write everything into "<index>.tmp". RenameOver then moves that file over the
 * index. FillIndex writes the records in chunks and the folded names in ranges of
 * kFoldedRangeRecords, all in one transaction. While it does, a side thread builds the trigram
 * lists from the same folded names, and those lists are inserted last, before COMMIT.
 * RefreshCatalogIndex reuses an index that is still Fresh and builds a new one otherwise.
 */
#include "index/index_build.h"

#include "index/folded_names.h"
#include "index/record_chunks.h"
#include "index/record_walk.h"
#include "index/side_thread.h"
#include "index/trigrams.h"
#include "model/catalog_lock.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Makes the file's bytes reach the disk.
bool SyncFile(const QString& path)
{
#ifdef Q_OS_WIN
    // FlushFileBuffers needs a handle that was opened for writing, so the file is opened ReadWrite
    // even though nothing is written to it.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    // fsync works on a read-only descriptor, so the file is opened only for reading.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

// ---- building ----

// The settings of a file written once by one connection: no journal, no syncs until the end, a
// large cache.
const char kBuildSetup[] = "PRAGMA page_size = 16384; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                           "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536; "
                           "PRAGMA temp_store = MEMORY;";

// Writes the trigram lists in key order.
bool InsertTrigrams(CSqliteDb& db, const CTrigramLists& lists, QString* error)
{
    // The list buffer `gaps` is reused for every list. Sorted() yields the lists in key order, so
    // the primary-key rows are appended in ascending order.
    CSqliteStatement insert;
    if (!insert.Prepare(db, "INSERT INTO trigrams VALUES(?1, ?2, ?3)", error))
        return false;
    std::vector<unsigned char> gaps;
    for (const CTrigramLists::TList* list : lists.Sorted()) {
        // Gaps fills `gaps` with the list's ids in its stored form, and the list's count is kept
        // beside them.
        lists.Gaps(*list, &gaps);
        insert.Reset();
        insert.Bind(1, qint64(list->key));
        insert.Bind(2, list->count);
        insert.BindBlob(3, gaps.data(), int(gaps.size()));
        if (insert.Step() != SQLITE_DONE) {
            *error = db.Message();
            return false;
        }
    }
    return true;
}

// Writes the index into the new file `db` opens at tmpPath; the statements end with this call.
// The trigram lists are made in memory on a second thread while this one writes the records.
bool FillIndex(CSqliteDb& db, const QString& tmpPath, const CItemList& list, const TCatalogStamp& stamp,
               const CReadResult& read, const CIndexProgress& progress, qint64* records, QString* error)
{
    if (!db.Open(tmpPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    // application_id and user_version are what ReadIndexMeta checks first. The setup runs before
    // CREATE TABLE so that page_size applies. A negative cache_size is in KiB, so this is 64 MiB.
    const QByteArray setup = QByteArray(kBuildSetup) + "PRAGMA application_id = " +
                             QByteArray::number(kApplicationId) + "; PRAGMA user_version = " +
                             QByteArray::number(kIndexFormat) + ";";
    if (!db.Exec(setup.constData(), error) ||
        !db.Exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                 "CREATE TABLE records(first INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                 "CREATE TABLE folded(first INTEGER PRIMARY KEY, offsets BLOB NOT NULL, names BLOB NOT NULL);"
                 "CREATE TABLE trigrams(key INTEGER PRIMARY KEY, count INTEGER NOT NULL, ids BLOB NOT NULL);",
                 error))
        return false;

    // The names folded first, so that the trigram lists' thread can start at once.
    const TFoldedNames names(list);
    // Only the side thread writes `trigrams`, and only until listsThread.Wait(). This thread must
    // not touch it before then. Both threads only read `names`.
    CTrigramLists trigrams;
    // Record id i + 1 owns names.text[starts[i], starts[i + 1]). Empty slices (catalogs and disks)
    // are skipped, so they are never in any trigram list.
    const auto makeLists = [&] {
        for (size_t i = 0; i + 1 < names.starts.size(); ++i) {
            if (names.starts[i + 1] > names.starts[i])
                trigrams.Add(qint64(i + 1), names.text.constData() + names.starts[i],
                             size_t(names.starts[i + 1] - names.starts[i]));
        }
    };
    CSideThread listsThread(makeLists);

    // One transaction covers every insert up to COMMIT. With journal_mode OFF, a failure simply
    // leaves a tmp file that the caller deletes.
    if (!db.Exec("BEGIN;", error))
        return false;
    CSqliteStatement insertRecord, insertFolded;
    if (!insertRecord.Prepare(db, "INSERT INTO records VALUES(?1, ?2)", error) ||
        !insertFolded.Prepare(db, "INSERT INTO folded VALUES(?1, ?2, ?3)", error))
        return false;

    // The folded names of a range of records, one after the other, and where each one starts
    // (catalogs and disks count as empty names): short terms are looked for in them.
    std::vector<quint32> foldedOffsets;
    QByteArray foldedNames;
    // The id of the first record in the range being collected. It is set when the range is empty.
    qint64 foldedFirst = 1;
    // Adds the end offset, so a row holds n + 1 offsets for n names, which is what
    // FindInFoldedNames needs. For example, the names "ab", "" and "c" give offsets [0, 2, 2, 3]
    // and names "abc". The buffers are cleared even when the insert fails.
    const auto flushFolded = [&]() {
        if (foldedOffsets.empty())
            return true;
        foldedOffsets.push_back(quint32(foldedNames.size()));  // the end of the last name
        insertFolded.Reset();
        insertFolded.Bind(1, foldedFirst);
        insertFolded.BindBlob(2, foldedOffsets.data(), int(foldedOffsets.size() * sizeof(quint32)));
        insertFolded.BindBlob(3, foldedNames.constData(), int(foldedNames.size()));
        const bool ok = insertFolded.Step() == SQLITE_DONE;
        foldedOffsets.clear();
        foldedNames.clear();
        return ok;
    };

    CRecordChunkWriter chunk;
    // Writes the pending chunk as one row, keyed by the id of its first record.
    const auto flushRecords = [&]() {
        if (chunk.Empty())
            return true;
        const qint64 first = chunk.First();
        const std::vector<unsigned char>& bytes = chunk.Take();
        insertRecord.Reset();
        insertRecord.Bind(1, first);
        insertRecord.BindBlob(2, bytes.data(), int(bytes.size()));
        return insertRecord.Step() == SQLITE_DONE;
    };

    // The folder and the disk or catalog of every record, as the search's walk finds them.
    CRecordWalk walk;
    // Ids are 1-based and counted in list order. This matches TFoldedNames, where record id's name
    // lies between starts[id - 1] and starts[id].
    qint64 id = 0;
    // At least 1, so the progress fraction never divides by zero for an empty list.
    const qint64 total = std::max<qint64>(1, list.GetCount());
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        // Gives each record its owner (disk or catalog) and its parent folder, worked out from the
        // records already walked.
        walk.Step(id, item, &owner, &parent);
        chunk.Add(CRecordSource::TRecord{id, owner, parent, item});
        if (chunk.Full() && !flushRecords()) {
            *error = db.Message();
            return false;
        }
        // A new folded range starts at this record. Ranges therefore begin at ids 1, 65537,
        // 131073, and so on.
        if (foldedOffsets.empty())
            foldedFirst = id;
        // The start of this record's name in the range. Catalogs and disks add an empty name, so
        // their offset equals the next one.
        foldedOffsets.push_back(quint32(foldedNames.size()));
        foldedNames.append(names.text.constData() + names.starts[size_t(id - 1)],
                           names.starts[size_t(id)] - names.starts[size_t(id - 1)]);
        // A full range is written at once. The remainder is written after the loop.
        if (qint64(foldedOffsets.size()) == kFoldedRangeRecords && !flushFolded()) {
            *error = db.Message();
            return false;
        }
        // Progress is reported once every 65536 records. It moves from 0.5 to 0.7 over the
        // records; reading the catalog took it from 0 to 0.5.
        if (progress && (id & 0xFFFF) == 0)
            progress(0.5 + 0.2 * double(id) / double(total));
    }
    // Writes the last partial range and chunk. With an empty list both are empty and no rows are
    // written.
    if (!flushFolded() || !flushRecords()) {
        *error = db.Message();
        return false;
    }
    *records = id;

    CSqliteStatement insertMeta;
    if (!insertMeta.Prepare(db, "INSERT INTO meta VALUES(?1, ?2)", error))
        return false;
    // SQLITE_STATIC is fine here because every key is a string literal.
    const auto meta = [&](const char* key, qint64 value) {
        insertMeta.Reset();
        sqlite3_bind_text(insertMeta.Get(), 1, key, -1, SQLITE_STATIC);
        insertMeta.Bind(2, value);
        return insertMeta.Step() == SQLITE_DONE;
    };
    // The && chain stops at the first failed insert, and the error is read from db below.
    bool ok = meta("format", kIndexFormat) && meta("size", stamp.size) && meta("mtime_ns", stamp.mtimeNs) &&
              meta("device", stamp.device) && meta("inode", stamp.inode) && meta("records", id) &&
              meta("damaged", read.damaged ? 1 : 0) && meta("records_read", read.recordsRead) &&
              meta("damage_offset", read.damageOffset);
    // The hash is a blob, so it cannot go through the integer-valued `meta` lambda and is bound
    // separately.
    if (ok) {
        insertMeta.Reset();
        sqlite3_bind_text(insertMeta.Get(), 1, "hash", -1, SQLITE_STATIC);
        insertMeta.BindBlob(2, stamp.hash.constData(), int(stamp.hash.size()));
        ok = insertMeta.Step() == SQLITE_DONE;
    }
    if (!ok) {
        *error = db.Message();
        return false;
    }
    if (progress)
        progress(0.8);
    // The trigram lists must be complete before they are read. The records and meta were written
    // while they were being built.
    listsThread.Wait();
    // The trigrams go into the same transaction, so COMMIT makes the whole index appear at once.
    if (!InsertTrigrams(db, trigrams, error) || !db.Exec("COMMIT;", error))
        return false;
    if (progress)
        progress(0.95);
    return true;
}

}  // namespace

bool WriteIndexFile(const QString& tmpPath, const CItemList& list, const TCatalogStamp& stamp, const CReadResult& read,
                    const CIndexProgress& progress, qint64* records, QString* error)
{
    // A leftover tmp file from an earlier failed build is removed, so FillIndex starts from an
    // empty file.
    QFile::remove(tmpPath);
    CSqliteDb db;
    if (!FillIndex(db, tmpPath, list, stamp, read, progress, records, error))
        return false;
    // Closed before the sync so that SQLite has written every page and released the file. If
    // anything fails, BuildCatalogIndex deletes the tmp file.
    db.Close();
    if (!SyncFile(tmpPath)) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}


bool RenameOver(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_WIN
    // SQLite opens an index without FILE_SHARE_DELETE, so Windows refuses to replace one that a
    // search is reading (access denied or a sharing violation). A search holds it only while it
    // runs: try again for a while, then give up and leave the old index, which a later search finds
    // stale and rebuilds.
    constexpr DWORD kRetryMs = 20;
    // Only the time spent sleeping is counted. 10000 / 20 allows about 500 retries for a sharing
    // error, while any other error fails at once.
    constexpr DWORD kGiveUpMs = 10000;
    for (DWORD waited = 0;; waited += kRetryMs) {
        if (::MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = ::GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || waited >= kGiveUpMs) {
            *error = qt_error_string(static_cast<int>(code));
            return false;
        }
        ::Sleep(kRetryMs);
    }
#else
    // rename replaces `to` in one step on the same file system. Readers see either the old index
    // or the new one.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        // The rename itself reaches the disk with its folder.
        const int fd = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
        // If the folder cannot be opened or synced, the rename still counts as done. Only its
        // durability is left to the system.
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        return true;
    }
    *error = qt_error_string(errno);
    return false;
#endif
}

bool BuildCatalogIndex(const QString& catalogFile, TIndexBuildResult* result, const CIndexProgress& progress)
{
    // The lock is held until this function returns, across the read, the write and the rename.
    CCatalogLock lock;
    if (!lock.Acquire(ResolveCatalogPath(catalogFile), &result->error))
        return false;
    TCatalogStamp stamp;
    // The stamp is taken before the catalog is read. If the file changes during the read, the next
    // check sees a different stamp and rebuilds, rather than trusting an index made from mixed
    // contents.
    if (!ReadCatalogStamp(catalogFile, &stamp)) {
        result->catalogUnreadable = true;
        result->error = QStringLiteral("Failed to load catalog: %1").arg(catalogFile);
        return false;
    }
    CItemList list;
    // Reading fills progress from 0 to 0.5, but only when the reader knows a total.
    result->read = ReadCatalogFile(list, catalogFile, [&](qint64 done, qint64 total) {
        if (progress && total > 0)
            progress(0.5 * double(done) / double(total));
    });
    if (result->read.outcome != ReadOutcome::Accepted) {
        result->catalogUnreadable = true;
        result->error = QStringLiteral("Failed to load catalog: %1").arg(catalogFile);
        return false;
    }
    const QString indexPath = IndexPathFor(catalogFile);
    const QString tmpPath = indexPath + QStringLiteral(".tmp");
    QString error;
    // Both WriteIndexFile and RenameOver report into `error`. On either failure the tmp file is
    // removed, so the existing index stays as it was.
    if (!WriteIndexFile(tmpPath, list, stamp, result->read, progress, &result->records, &error) ||
        !RenameOver(tmpPath, indexPath, &error)) {
        QFile::remove(tmpPath);
        result->error = QStringLiteral("cannot write %1: %2").arg(indexPath, error);
        return false;
    }
    result->indexBytes = QFileInfo(indexPath).size();
    if (progress)
        progress(1.0);
    return true;
}

bool RefreshCatalogIndex(const QString& catalogFile, bool* built, TIndexBuildResult* result,
                         const CIndexProgress& progress)
{
    *built = false;
    QString reason;
    const EIndexState state = CheckCatalogIndex(catalogFile, &reason);
    // A Fresh index is opened once more just to read its meta for the result, and nothing is
    // rebuilt.
    if (state == EIndexState::Fresh) {
        CSqliteDb db;
        TIndexMeta meta;
        OpenCheckedIndex(catalogFile, db, &meta, &reason);
        result->records = meta.records;
        result->read = meta.read;
        result->indexBytes = QFileInfo(IndexPathFor(catalogFile)).size();
        return true;
    }
    // An index written in a newer format is never overwritten. The caller gets the reason as an
    // error.
    if (state == EIndexState::Newer) {
        result->error = QStringLiteral("%1: %2").arg(IndexPathFor(catalogFile), reason);
        return false;
    }
    *built = BuildCatalogIndex(catalogFile, result, progress);
    return *built;
}
