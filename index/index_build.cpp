#include "index/index_build.h"

#include "model/catalog_lock.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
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
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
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
const char kBuildSetup[] = "PRAGMA page_size = 8192; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                           "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536; "
                           "PRAGMA temp_store = MEMORY;";

// The trigram index `table` over folded names, merged once at the end rather than while rows come
// in: its pending terms are held in 64 MiB before a segment is written.
QByteArray NamesTableSql(const char* table)
{
    const QByteArray name(table);
    return "CREATE VIRTUAL TABLE " + name + " USING fts5(name, content='', columnsize=0, "
           "tokenize='trigram case_sensitive 1');"
           "INSERT INTO " + name + "(" + name + ", rank) VALUES('automerge', 0);"
           "INSERT INTO " + name + "(" + name + ", rank) VALUES('crisismerge', 64);"
           "INSERT INTO " + name + "(" + name + ", rank) VALUES('hashsize', 67108864);";
}

// A name for the trigram index: the record's id and its name case-folded, in UTF-8.
struct TFoldedName {
    qint64 id;
    QByteArray folded;
};

// Inserts names [first, end) into `table` in one transaction and merges its segments into one.
bool InsertNames(CSqliteDb& db, const char* table, const std::vector<TFoldedName>& names, size_t first, size_t end,
                 QString* error)
{
    const QByteArray name(table);
    CSqliteStatement insert;
    if (!db.Exec("BEGIN;", error) ||
        !insert.Prepare(db, ("INSERT INTO " + name + "(rowid, name) VALUES(?1, ?2)").constData(), error))
        return false;
    for (size_t i = first; i < end; ++i) {
        insert.Reset();
        insert.Bind(1, names[i].id);
        insert.BindText(2, names[i].folded);
        if (insert.Step() != SQLITE_DONE) {
            *error = db.Message();
            return false;
        }
    }
    return db.Exec(("COMMIT; INSERT INTO " + name + "(" + name + ") VALUES('optimize');").constData(), error);
}

// The trigram index of names [first, end) in a file of its own, `path`, as table "names".
bool BuildNamesFile(const QString& path, const std::vector<TFoldedName>& names, size_t first, size_t end,
                    QString* error)
{
    QFile::remove(path);
    CSqliteDb db;
    return db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error) && db.Exec(kBuildSetup, error) &&
           db.Exec(NamesTableSql("names").constData(), error) && InsertNames(db, "names", names, first, end, error);
}

// Below this many names the whole trigram index is built on one thread.
constexpr size_t kSplitNames = 20000;

// Writes the index into the new file `db` opens at tmpPath; the statements end with this call.
// The trigram index, most of the work, is built in two halves on two threads: "names" holds the
// first half of the names and is built here; "names_b" the rest, built into a file of its own
// beside, whose tables are then copied in as they are.
bool FillIndex(CSqliteDb& db, const QString& tmpPath, const CItemList& list, const TCatalogStamp& stamp,
               const CReadResult& read, const CIndexProgress& progress, qint64* records, QString* error)
{
    if (!db.Open(tmpPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    const QByteArray setup = QByteArray(kBuildSetup) + "PRAGMA application_id = " +
                             QByteArray::number(kApplicationId) + "; PRAGMA user_version = " +
                             QByteArray::number(kIndexFormat) + ";";
    if (!db.Exec(setup.constData(), error) ||
        !db.Exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                 "CREATE TABLE records(id INTEGER PRIMARY KEY, owner INTEGER NOT NULL, parent INTEGER NOT NULL, "
                 "level INTEGER NOT NULL, kind INTEGER NOT NULL, size INTEGER NOT NULL, time INTEGER NOT NULL, name);"
                 "CREATE TABLE folded(first INTEGER PRIMARY KEY, offsets BLOB NOT NULL, names BLOB NOT NULL);",
                 error) ||
        !db.Exec(NamesTableSql("names").constData(), error) || !db.Exec(NamesTableSql("names_b").constData(), error))
        return false;

    // The names folded first, so that the second half's thread can start at once.
    std::vector<TFoldedName> names;
    names.reserve(size_t(list.GetCount()));
    {
        qint64 id = 0;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const TItem& item = list.GetNext(pos);
            ++id;
            if (item.level >= 2)
                names.push_back(TFoldedName{id, item.name.ToString().toCaseFolded().toUtf8()});
        }
    }
    const size_t half = names.size() >= kSplitNames ? names.size() / 2 : names.size();
    const QString halfPath = tmpPath + QStringLiteral("-b");
    QString halfError;
    bool halfOk = true;
    std::thread halfThread;
    if (half < names.size()) {
        try {
            halfThread = std::thread([&] { halfOk = BuildNamesFile(halfPath, names, half, names.size(), &halfError); });
        } catch (const std::system_error&) {
            halfOk = BuildNamesFile(halfPath, names, half, names.size(), &halfError);  // no thread: one after the other
        }
    }
    struct TJoin {
        std::thread& thread;
        QString path;
        ~TJoin()
        {
            if (thread.joinable())
                thread.join();
            QFile::remove(path);
        }
    } join{halfThread, halfPath};

    if (!db.Exec("BEGIN;", error))
        return false;
    CSqliteStatement insertRecord, insertFolded;
    if (!insertRecord.Prepare(db, "INSERT INTO records VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", error) ||
        !insertFolded.Prepare(db, "INSERT INTO folded VALUES(?1, ?2, ?3)", error))
        return false;

    // The folded names of a range of records, one after the other, and where each one starts
    // (catalogs and disks count as empty names): short terms are looked for in them.
    std::vector<quint32> foldedOffsets;
    QByteArray foldedNames;
    qint64 foldedFirst = 1;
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

    // The folder and the disk or catalog of every record, as the search's walk finds them.
    struct TFolder {
        qint32 level;
        qint64 id;
    };
    std::vector<TFolder> folders;
    qint64 catalog = 0, disk = 0, id = 0;
    size_t nextName = 0;
    const qint64 total = std::max<qint64>(1, list.GetCount());
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        if (item.level < 2) {
            if (item.level == 0) {
                catalog = id;
                disk = 0;
                folders.clear();
            } else if (item.level == 1) {
                owner = catalog;
                disk = id;
                folders.clear();
            }
        } else {
            while (!folders.empty() && folders.back().level >= item.level)
                folders.pop_back();
            parent = folders.empty() ? 0 : folders.back().id;
            owner = disk ? disk : catalog;
            if (item.kind == ITEM_FOLDER)
                folders.push_back(TFolder{item.level, id});
        }
        insertRecord.Reset();
        insertRecord.Bind(1, id);
        insertRecord.Bind(2, owner);
        insertRecord.Bind(3, parent);
        insertRecord.Bind(4, item.level);
        insertRecord.Bind(5, item.kind);
        insertRecord.Bind(6, item.size);
        insertRecord.Bind(7, item.time);
        QString wide;  // a name as UTF-16, kept until the row is written
        QByteArray utf8;
        if (item.name.IsLatin1() && std::all_of(item.name.Latin1Data(), item.name.Latin1Data() + item.name.size(),
                                                [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            sqlite3_bind_text(insertRecord.Get(), 8, item.name.Latin1Data(), int(item.name.size()), SQLITE_STATIC);
        } else if (HasLoneSurrogate(wide = item.name)) {
            insertRecord.BindBlob(8, wide.utf16(), int(wide.size() * 2));
        } else {
            insertRecord.BindText(8, utf8 = wide.toUtf8());
        }
        if (insertRecord.Step() != SQLITE_DONE) {
            *error = db.Message();
            return false;
        }
        if (foldedOffsets.empty())
            foldedFirst = id;
        foldedOffsets.push_back(quint32(foldedNames.size()));
        if (nextName < names.size() && names[nextName].id == id)
            foldedNames += names[nextName++].folded;
        if (qint64(foldedOffsets.size()) == kFoldedRangeRecords && !flushFolded()) {
            *error = db.Message();
            return false;
        }
        if (progress && (id & 0xFFFF) == 0)
            progress(0.5 + 0.2 * double(id) / double(total));
    }
    if (!flushFolded()) {
        *error = db.Message();
        return false;
    }
    *records = id;

    CSqliteStatement insertMeta;
    if (!insertMeta.Prepare(db, "INSERT INTO meta VALUES(?1, ?2)", error))
        return false;
    const auto meta = [&](const char* key, qint64 value) {
        insertMeta.Reset();
        sqlite3_bind_text(insertMeta.Get(), 1, key, -1, SQLITE_STATIC);
        insertMeta.Bind(2, value);
        return insertMeta.Step() == SQLITE_DONE;
    };
    bool ok = meta("format", kIndexFormat) && meta("size", stamp.size) && meta("mtime_ns", stamp.mtimeNs) &&
              meta("device", stamp.device) && meta("inode", stamp.inode) && meta("records", id) &&
              meta("damaged", read.damaged ? 1 : 0) && meta("records_read", read.recordsRead) &&
              meta("damage_offset", read.damageOffset);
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
    if (!db.Exec("COMMIT;", error) || !InsertNames(db, "names", names, 0, half, error))
        return false;
    if (progress)
        progress(0.95);
    if (half == names.size())
        return true;
    if (halfThread.joinable())
        halfThread.join();
    if (!halfOk) {
        *error = halfError;
        return false;
    }
    // The second half's tables replace those of the empty "names_b" as they are; this connection
    // has not read "names_b" since it created it, so it holds nothing of it that could go stale.
    CSqliteStatement attach;
    const QByteArray halfUtf8 = halfPath.toUtf8();
    if (!attach.Prepare(db, "ATTACH ?1 AS half", error))
        return false;
    attach.BindText(1, halfUtf8);
    if (attach.Step() != SQLITE_DONE) {
        *error = db.Message();
        return false;
    }
    return db.Exec("BEGIN;"
                   "DELETE FROM names_b_data; DELETE FROM names_b_idx; DELETE FROM names_b_config;"
                   "INSERT INTO names_b_data SELECT * FROM half.names_data;"
                   "INSERT INTO names_b_idx SELECT * FROM half.names_idx;"
                   "INSERT INTO names_b_config SELECT * FROM half.names_config;"
                   "COMMIT; DETACH half;",
                   error);
}

}  // namespace

bool WriteIndexFile(const QString& tmpPath, const CItemList& list, const TCatalogStamp& stamp, const CReadResult& read,
               const CIndexProgress& progress, qint64* records, QString* error)
{
    QFile::remove(tmpPath);
    CSqliteDb db;
    if (!FillIndex(db, tmpPath, list, stamp, read, progress, records, error))
        return false;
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
    if (::MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = qt_error_string(static_cast<int>(::GetLastError()));
    return false;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        // The rename itself reaches the disk with its folder.
        const int fd = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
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
    CCatalogLock lock;
    if (!lock.Acquire(ResolveCatalogPath(catalogFile), &result->error))
        return false;
    TCatalogStamp stamp;
    if (!ReadCatalogStamp(catalogFile, &stamp)) {
        result->catalogUnreadable = true;
        result->error = QStringLiteral("Failed to load catalog: %1").arg(catalogFile);
        return false;
    }
    CItemList list;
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
    if (state == EIndexState::Fresh) {
        CSqliteDb db;
        TIndexMeta meta;
        OpenCheckedIndex(catalogFile, db, &meta, &reason);
        result->records = meta.records;
        result->read = meta.read;
        result->indexBytes = QFileInfo(IndexPathFor(catalogFile)).size();
        return true;
    }
    if (state == EIndexState::Newer) {
        result->error = QStringLiteral("%1: %2").arg(IndexPathFor(catalogFile), reason);
        return false;
    }
    *built = BuildCatalogIndex(catalogFile, result, progress);
    return *built;
}
