#include "index/catalog_index.h"

#include "index/sqlite_db.h"
#include "model/catalog_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <QDateTime>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The index format this program writes and reads; an index of a higher number is left alone.
// Format 3 adds the table of folded names and splits the trigram index in two halves (format 2
// had the table alone); an index of an older format is rebuilt.
constexpr int kIndexFormat = 3;
constexpr int kApplicationId = 0x51494458;  // "QIDX": tells our index from other SQLite files
constexpr qint64 kHashedEdge = 16 * 1024;    // bytes hashed at each end of the catalog file
constexpr qint64 kFoldedRangeRecords = 65536;  // records per row of the folded-names table

// What identifies one version of a catalog file.
struct TStamp {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 device = 0;
    qint64 inode = 0;
    QByteArray hash;  // SHA-256 of the first and last kHashedEdge bytes and the size

    bool operator==(const TStamp& other) const
    {
        return size == other.size && mtimeNs == other.mtimeNs && device == other.device && inode == other.inode &&
               hash == other.hash;
    }
};

bool ReadStamp(const QString& path, TStamp* stamp)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    stamp->size = info.size();
    stamp->mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->size = st.st_size;
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->device = qint64(st.st_dev);
    stamp->inode = qint64(st.st_ino);
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(file.read(kHashedEdge));
    if (stamp->size > kHashedEdge) {
        file.seek(std::max(kHashedEdge, stamp->size - kHashedEdge));
        hash.addData(file.read(kHashedEdge));
    }
    hash.addData(QByteArray::number(stamp->size));
    stamp->hash = hash.result();
    return true;
}

// A name as stored: UTF-8 text, or its UTF-16 units as a blob when they hold an unpaired
// surrogate (which UTF-8 cannot carry).
bool HasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

qsizetype CodePoints(QStringView text)
{
    qsizetype points = 0;
    for (const QChar c : text)
        points += c.isLowSurrogate() ? 0 : 1;
    return points;
}

CItemName ColumnName(sqlite3_stmt* stmt, int column)
{
    const int bytes = sqlite3_column_bytes(stmt, column);
    if (sqlite3_column_type(stmt, column) == SQLITE_BLOB) {
        const auto* units = static_cast<const char16_t*>(sqlite3_column_blob(stmt, column));
        return units ? CItemName::FromUtf16(units, bytes / 2) : CItemName();
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return CItemName();
    bool ascii = true;
    for (int i = 0; i < bytes && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii)
        return CItemName::FromLatin1(text, bytes);
    return CItemName(QString::fromUtf8(text, bytes));
}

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

// Replaces `to` with `from` in one step.
bool RenameOver(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_WIN
    // SQLite opens an index without FILE_SHARE_DELETE, so Windows refuses to replace one that a
    // search is reading (access denied or a sharing violation). A search holds it only while it
    // runs: try again for a while, then give up and leave the old index, which a later search finds
    // stale and rebuilds.
    constexpr DWORD kRetryMs = 20;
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

// The meta table's values.
struct TMeta {
    int format = 0;
    TStamp stamp;
    qint64 records = 0;
    CReadResult read;
};

// Reads the meta table of an open index. False when it is not one of ours (Damaged) or is newer.
EIndexState ReadMeta(CSqliteDb& db, TMeta* meta, QString* reason)
{
    CSqliteStatement stmt;
    QString error;
    if (!stmt.Prepare(db, "PRAGMA application_id", &error) || stmt.Step() != SQLITE_ROW || stmt.Int(0) != kApplicationId) {
        *reason = error.isEmpty() ? QStringLiteral("not an index file") : error;
        return EIndexState::Damaged;
    }
    if (!stmt.Prepare(db, "SELECT key, value FROM meta", &error)) {
        *reason = error;
        return EIndexState::Damaged;
    }
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        const QByteArray key(reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0)));
        const qint64 value = stmt.Int(1);
        if (key == "format")
            meta->format = int(value);
        else if (key == "size")
            meta->stamp.size = value;
        else if (key == "mtime_ns")
            meta->stamp.mtimeNs = value;
        else if (key == "device")
            meta->stamp.device = value;
        else if (key == "inode")
            meta->stamp.inode = value;
        else if (key == "hash")
            meta->stamp.hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt.Get(), 1)),
                                          sqlite3_column_bytes(stmt.Get(), 1));
        else if (key == "records")
            meta->records = value;
        else if (key == "damaged")
            meta->read.damaged = value != 0;
        else if (key == "records_read")
            meta->read.recordsRead = value;
        else if (key == "damage_offset")
            meta->read.damageOffset = value;
    }
    if (rc != SQLITE_DONE) {
        *reason = db.Message();
        return EIndexState::Damaged;
    }
    if (meta->format > kIndexFormat) {
        *reason = QStringLiteral("written by a newer version of the program");
        return EIndexState::Newer;
    }
    if (meta->format >= 1 && meta->format < kIndexFormat) {
        *reason = QStringLiteral("written by an older version of the program");
        return EIndexState::Stale;
    }
    if (meta->format != kIndexFormat) {
        *reason = QStringLiteral("not an index file");
        return EIndexState::Damaged;
    }
    meta->read.outcome = ReadOutcome::Accepted;
    return EIndexState::Fresh;
}

// Opens an index read-only and checks it against the catalog file as it is now.
EIndexState OpenChecked(const QString& catalogFile, CSqliteDb& db, TMeta* meta, QString* reason)
{
    TStamp now;
    if (!ReadStamp(catalogFile, &now)) {
        *reason = QStringLiteral("the catalog file cannot be read");
        return EIndexState::NoCatalog;
    }
    const QString indexPath = IndexPathFor(catalogFile);
    if (!QFileInfo::exists(indexPath)) {
        *reason = QStringLiteral("no index");
        return EIndexState::Missing;
    }
    QString error;
    if (!db.Open(indexPath, SQLITE_OPEN_READONLY, &error)) {
        *reason = error;
        return EIndexState::Damaged;
    }
    sqlite3_busy_timeout(db.Handle(), 2000);
    const EIndexState state = ReadMeta(db, meta, reason);
    if (state != EIndexState::Fresh)
        return state;
    if (!(meta->stamp == now)) {
        *reason = QStringLiteral("the catalog file changed since it was indexed");
        return EIndexState::Stale;
    }
    return EIndexState::Fresh;
}

// ---- the SQLite record source ----

class CSqliteRecordSource : public CRecordSource {
public:
    explicit CSqliteRecordSource(CSqliteDb&& db) : m_db(std::move(db)) {}

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        if (!foldedLiteral.isEmpty() && CodePoints(foldedLiteral) < 3)
            return ShortCandidates(foldedLiteral.toUtf8(), sink, error);
        // The trigram index is in two halves of the names, the first in "names": the hits of
        // "names" come before those of "names_b".
        if (foldedLiteral.isEmpty())
            return Select(query, nullptr, QByteArray(), sink, error);
        // The literal goes in as one FTS5 phrase: quoted, with quotes doubled, so that no
        // character of it is read as query syntax.
        QString phrase = foldedLiteral;
        phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
        const QByteArray match = (QLatin1Char('"') + phrase + QLatin1Char('"')).toUtf8();
        bool stopped = false;
        const CRecordSink until = [&](const TRecord& record) { return (stopped = !sink(record)) == false; };
        return Select(query, "names", match, until, error) && (stopped || Select(query, "names_b", match, until, error));
    }

    // The records of level 2 or more passing the query's filters, of the trigram index `table`
    // matching `match`, or all of them without a table; in list order.
    bool Select(const TSearchQuery& query, const char* table, const QByteArray& match, const CRecordSink& sink,
                QString* error)
    {
        QByteArray sql = "SELECT r.id, r.owner, r.parent, r.level, r.kind, r.size, r.time, r.name ";
        if (table)
            sql += QByteArray("FROM ") + table + " AS t CROSS JOIN records r ON r.id = t.rowid WHERE t." + table +
                   " MATCH ?1 AND r.level >= 2";
        else
            sql += "FROM records r WHERE r.level >= 2";
        if (query.nKind == SEARCH_KIND_FILES)
            sql += " AND r.kind = 0";
        else if (query.nKind == SEARCH_KIND_FOLDERS)
            sql += " AND r.kind = 1";
        if (query.minSize)
            sql += " AND r.size >= ?2";
        if (query.maxSize)
            sql += " AND r.size <= ?3";
        if (query.timeFrom)
            sql += " AND r.time >= ?4";
        if (query.timeTo)
            sql += " AND r.time <= ?5";
        sql += table ? " ORDER BY t.rowid" : " ORDER BY r.id";
        CSqliteStatement stmt;
        if (!stmt.Prepare(m_db, sql.constData(), error))
            return false;
        if (table)
            stmt.BindText(1, match);
        if (query.minSize)
            stmt.Bind(2, *query.minSize);
        if (query.maxSize)
            stmt.Bind(3, *query.maxSize);
        if (query.timeFrom)
            stmt.Bind(4, *query.timeFrom);
        if (query.timeTo)
            stmt.Bind(5, *query.timeTo);
        TRecord record;
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW) {
            ReadRecord(stmt.Get(), 0, &record);
            if (!sink(record))
                return true;
        }
        if (rc != SQLITE_DONE) {
            *error = m_db.Message();
            return false;
        }
        return true;
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override
    {
        if (!m_lookup.Get() &&
            !m_lookup.Prepare(m_db, "SELECT id, owner, parent, level, kind, size, time, name FROM records WHERE id = ?1", error))
            return false;
        m_lookup.Reset();
        m_lookup.Bind(1, id);
        const int rc = m_lookup.Step();
        if (rc == SQLITE_ROW) {
            ReadRecord(m_lookup.Get(), 0, record);
            return true;
        }
        *error = rc == SQLITE_DONE ? QStringLiteral("record %1 is missing").arg(id) : m_db.Message();
        return false;
    }

    int MinimumLiteral() const override { return 1; }

private:
    // Candidates for a literal too short for trigrams: the records whose folded names hold it, as
    // a scan of the folded-names table finds them; the records table is then read row by row for
    // them, or all through when they are many.
    bool ShortCandidates(const QByteArray& literal, const CRecordSink& sink, QString* error)
    {
        std::vector<qint64> ids;
        CSqliteStatement scan;
        if (!scan.Prepare(m_db, "SELECT first, offsets, names FROM folded ORDER BY first", error))
            return false;
        const std::string_view needle(literal.constData(), size_t(literal.size()));
        int rc;
        while ((rc = scan.Step()) == SQLITE_ROW) {
            const qint64 first = scan.Int(0);
            const auto* offsetBytes = static_cast<const char*>(sqlite3_column_blob(scan.Get(), 1));
            const size_t count = size_t(sqlite3_column_bytes(scan.Get(), 1)) / sizeof(quint32);
            const auto* names = static_cast<const char*>(sqlite3_column_blob(scan.Get(), 2));
            const size_t namesLength = size_t(sqlite3_column_bytes(scan.Get(), 2));
            if (count < 2 || !names)
                continue;
            std::vector<quint32> offsets(count);
            std::memcpy(offsets.data(), offsetBytes, count * sizeof(quint32));
            const std::string_view text(names, std::min<size_t>(namesLength, offsets.back()));
            size_t at = 0;
            while ((at = text.find(needle, at)) != std::string_view::npos) {
                // The name the match starts in; a match running into the next name is no candidate.
                const size_t k = size_t(std::upper_bound(offsets.begin(), offsets.end(), quint32(at)) - offsets.begin()) - 1;
                if (k + 1 >= count)
                    break;
                if (at + needle.size() <= offsets[k + 1]) {
                    ids.push_back(first + qint64(k));
                    at = offsets[k + 1];
                } else {
                    ++at;
                }
            }
        }
        if (rc != SQLITE_DONE) {
            *error = m_db.Message();
            return false;
        }
        if (ids.empty())
            return true;
        TRecord record;
        CSqliteStatement read;
        // Many candidates: one pass over the table, names read for candidates only.
        if (ids.size() * 8 > size_t(ids.back())) {
            if (!read.Prepare(m_db, "SELECT id, owner, parent, level, kind, size, time, name FROM records "
                                    "WHERE id >= ?1 ORDER BY id", error))
                return false;
            read.Bind(1, ids.front());
            size_t next = 0;
            while (next < ids.size() && (rc = read.Step()) == SQLITE_ROW) {
                if (read.Int(0) != ids[next])
                    continue;
                ++next;
                ReadRecord(read.Get(), 0, &record);
                if (record.item.level >= 2 && !sink(record))
                    return true;
            }
            if (next < ids.size() && rc != SQLITE_ROW) {
                *error = rc == SQLITE_DONE ? QStringLiteral("record %1 is missing").arg(ids[next]) : m_db.Message();
                return false;
            }
            return true;
        }
        for (const qint64 id : ids) {
            if (!Lookup(id, &record, error))
                return false;
            if (record.item.level >= 2 && !sink(record))
                return true;
        }
        return true;
    }

    static void ReadRecord(sqlite3_stmt* stmt, int first, TRecord* record)
    {
        record->id = sqlite3_column_int64(stmt, first);
        record->owner = sqlite3_column_int64(stmt, first + 1);
        record->parent = sqlite3_column_int64(stmt, first + 2);
        record->item.level = sqlite3_column_int(stmt, first + 3);
        record->item.kind = sqlite3_column_int(stmt, first + 4);
        record->item.size = sqlite3_column_int64(stmt, first + 5);
        record->item.time = sqlite3_column_int64(stmt, first + 6);
        record->item.name = ColumnName(stmt, first + 7);
    }

    CSqliteDb m_db;
    CSqliteStatement m_lookup;
};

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
bool FillIndex(CSqliteDb& db, const QString& tmpPath, const CItemList& list, const TStamp& stamp,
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

bool BuildInto(const QString& tmpPath, const CItemList& list, const TStamp& stamp, const CReadResult& read,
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

// The in-memory search over one loaded file, with each hit's place in the file; hits at or
// before `after` are left out (they came from the index before it failed).
bool SearchLoadedList(const CItemList& list, const CSearchMatcher& matcher, qint64 after,
                      const std::function<bool(qint64, TSearchHit&&)>& sink, const std::atomic<bool>* cancel,
                      QString* error)
{
    CSearchContext context;
    QElapsedTimer timer;
    timer.start();
    qint64 id = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        const TItem& item = list.GetNext(pos);
        ++id;
        if ((matcher.IsRegex() || (id & 0xFFF) == 0)) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            if (matcher.IsRegex() && timer.elapsed() > kRegexSearchBudgetMs) {
                *error = TooLongText();
                return false;
            }
        }
        const bool hit = context.Visit(current, item, matcher);
        if (!context.Failure().isEmpty()) {
            *error = context.Failure();
            return false;
        }
        if (hit && id > after) {
            TSearchHit made = context.MakeHit(current, item);
            made.position = nullptr;
            made.parent = nullptr;
            if (!sink(id, std::move(made)))
                return false;
        }
    }
    return true;
}

}  // namespace

QString IndexPathFor(const QString& catalogFile)
{
    return catalogFile + QStringLiteral(".qindex");
}

QStringList FindLibraryCatalogs(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.xml")}, QDir::Files | QDir::Readable | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    return files;
}

EIndexState CheckCatalogIndex(const QString& catalogFile, QString* reason)
{
    CSqliteDb db;
    TMeta meta;
    QString why;
    const EIndexState state = OpenChecked(catalogFile, db, &meta, &why);
    if (reason)
        *reason = why;
    return state;
}

bool BuildCatalogIndex(const QString& catalogFile, TIndexBuildResult* result, const CIndexProgress& progress)
{
    CCatalogLock lock;
    if (!lock.Acquire(ResolveCatalogPath(catalogFile), &result->error))
        return false;
    TStamp stamp;
    if (!ReadStamp(catalogFile, &stamp)) {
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
    if (!BuildInto(tmpPath, list, stamp, result->read, progress, &result->records, &error) ||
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
        TMeta meta;
        OpenChecked(catalogFile, db, &meta, &reason);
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

QString SearchLiteral(const TSearchQuery& query, int minimum)
{
    QString literal;
    if (query.nMode == SEARCH_MODE_TEXT) {
        literal = query.pattern;
    } else if (query.nMode == SEARCH_MODE_WILDCARD) {
        // The longest run without '*' and '?'.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= query.pattern.size(); ++i) {
            if (i == query.pattern.size() || query.pattern.at(i) == QLatin1Char('*') ||
                query.pattern.at(i) == QLatin1Char('?')) {
                if (i - start > literal.size())
                    literal = query.pattern.mid(start, i - start);
                start = i + 1;
            }
        }
    }
    if (literal.isEmpty() || HasLoneSurrogate(literal))
        return QString();
    literal = literal.toCaseFolded();
    return CodePoints(literal) >= minimum ? literal : QString();
}

bool SearchRecordSource(CRecordSource& source, const TSearchQuery& query, const CSearchMatcher& matcher,
                        const std::function<bool(qint64 record, TSearchHit&&)>& sink,
                        const std::atomic<bool>* cancel, QString* error)
{
    QString failure;
    if (!matcher.IsValid()) {
        failure = matcher.GetError();
        if (error)
            *error = failure;
        return false;
    }
    const QString literal = SearchLiteral(query, source.MinimumLiteral());
    QHash<qint64, QString> paths;  // folder id -> its path including itself
    struct TOwner {
        QString catalog;
        QString disk;
    };
    QHash<qint64, TOwner> owners;
    QElapsedTimer timer;
    timer.start();
    bool stopped = false;
    qint64 seen = 0;
    CRecordSource::TRecord looked;

    // The path of the folder `id`, its own name and '/' included.
    const auto pathOf = [&](qint64 id, QString* path) -> bool {
        std::vector<std::pair<qint64, CItemName>> chain;
        QString base;
        for (qint64 at = id; at != 0;) {
            const auto found = paths.constFind(at);
            if (found != paths.constEnd()) {
                base = *found;
                break;
            }
            if (!source.Lookup(at, &looked, &failure))
                return false;
            chain.emplace_back(at, looked.item.name);
            at = looked.parent;
            if (chain.size() > 100000) {  // a cycle only a forged index could hold
                failure = QStringLiteral("folder %1 has no end").arg(id);
                return false;
            }
        }
        if (paths.size() > 200000)
            paths.clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            it->second.AppendTo(base);
            base += QLatin1Char('/');
            paths.insert(it->first, base);
        }
        *path = base;
        return true;
    };
    const auto ownerOf = [&](qint64 id, TOwner* owner) -> bool {
        if (id == 0) {
            *owner = TOwner();
            return true;
        }
        const auto found = owners.constFind(id);
        if (found != owners.constEnd()) {
            *owner = *found;
            return true;
        }
        if (!source.Lookup(id, &looked, &failure))
            return false;
        TOwner made;
        if (looked.item.level == 1) {
            made.disk = looked.item.name;
            const qint64 catalog = looked.owner;
            if (catalog != 0) {
                if (!source.Lookup(catalog, &looked, &failure))
                    return false;
                made.catalog = looked.item.name;
            }
        } else {
            made.catalog = looked.item.name;
        }
        owners.insert(id, made);
        *owner = made;
        return true;
    };

    const bool ok = source.Candidates(query, literal, [&](const CRecordSource::TRecord& record) {
        if ((matcher.IsRegex() || (++seen & 0xFFF) == 0)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stopped = true;
                return false;
            }
            if (matcher.IsRegex() && timer.elapsed() > kRegexSearchBudgetMs) {
                failure = TooLongText();
                return false;
            }
        }
        bool failed = false;
        if (!matcher.Matches(record.item, &failed)) {
            if (failed) {
                failure = GaveUpText(record.item.name);
                return false;
            }
            return true;
        }
        TSearchHit hit;
        TOwner owner;
        if (!ownerOf(record.owner, &owner) || (record.parent != 0 && !pathOf(record.parent, &hit.path)))
            return false;
        hit.catalog = owner.catalog;
        hit.disk = owner.disk;
        hit.name = record.item.name;
        hit.kind = record.item.kind;
        hit.size = record.item.size;
        hit.time = record.item.time;
        if (!sink(record.id, std::move(hit))) {
            stopped = true;
            return false;
        }
        return true;
    }, &failure);
    if (!ok || !failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return !stopped;
}

std::unique_ptr<CRecordSource> OpenFreshIndex(const QString& catalogFile, EIndexState* state, QString* reason,
                                              CReadResult* read)
{
    CSqliteDb db;
    TMeta meta;
    QString why;
    *state = OpenChecked(catalogFile, db, &meta, &why);
    if (reason)
        *reason = why;
    if (*state != EIndexState::Fresh)
        return nullptr;
    if (read)
        *read = meta.read;
    return std::make_unique<CSqliteRecordSource>(std::move(db));
}

bool SearchCatalogFiles(const QStringList& catalogFiles, const TSearchQuery& query,
                        const TLibrarySearchOptions& options, const CLibrarySink& sink,
                        const std::function<void(const TLibraryFileReport&)>& report,
                        const std::atomic<bool>* cancel, QString* error)
{
    const CSearchMatcher matcher(query);
    if (!matcher.IsValid()) {
        if (error)
            *error = matcher.GetError();
        return false;
    }
    for (const QString& file : catalogFiles) {
        TLibraryFileReport fileReport;
        fileReport.catalogFile = file;
        QString reason;
        EIndexState state = EIndexState::Missing;
        // Opened once; only a file without a fresh index costs a second look.
        std::unique_ptr<CRecordSource> source = OpenFreshIndex(file, &state, &reason, &fileReport.read);
        if (!source && options.refresh && state != EIndexState::NoCatalog && state != EIndexState::Newer) {
            TIndexBuildResult built;
            if (BuildCatalogIndex(file, &built)) {
                fileReport.refreshed = true;
                source = OpenFreshIndex(file, &state, &reason, &fileReport.read);
            } else if (!built.catalogUnreadable) {  // else the read below reports it
                fileReport.warning = QStringLiteral("cannot index %1 (%2); reading the catalog file").arg(file, built.error);
            }
        } else if (state == EIndexState::Damaged || state == EIndexState::Newer) {
            fileReport.warning = QStringLiteral("the index %1 is not usable (%2); reading the catalog file")
                                     .arg(IndexPathFor(file), reason);
        }

        qint64 delivered = 0;  // the last record whose hit went out
        bool stoppedBySink = false;
        const auto deliver = [&](qint64 record, TSearchHit&& hit) {
            delivered = record;
            if (!sink(TLibraryHit{file, record, std::move(hit)})) {
                stoppedBySink = true;
                return false;
            }
            return true;
        };
        if (source) {
            fileReport.fromIndex = true;
            if (report)
                report(fileReport);
            QString failure;
            if (SearchRecordSource(*source, query, matcher, deliver, cancel, &failure))
                continue;
            if (stoppedBySink || (cancel && cancel->load()))
                return false;
            // The engine's own failures stand; the index's are made good from the file.
            if (failure.startsWith(QLatin1String("The pattern is too complex"))) {
                if (error)
                    *error = failure;
                return false;
            }
            fileReport.fromIndex = false;
            fileReport.warning = QStringLiteral("the index %1 failed (%2); reading the catalog file")
                                     .arg(IndexPathFor(file), failure);
        }
        CItemList list;
        const CReadResult read = ReadCatalogFile(list, file);
        if (read.outcome != ReadOutcome::Accepted) {
            const QString text = QStringLiteral("Failed to load catalog: %1").arg(file);
            fileReport.read = read;
            fileReport.warning = text;
            if (report)
                report(fileReport);
            if (options.skipUnreadable)
                continue;
            if (error)
                *error = text;
            return false;
        }
        fileReport.read = read;
        if (report && (!fileReport.fromIndex || !fileReport.warning.isEmpty()))
            report(fileReport);
        QString failure;
        if (!SearchLoadedList(list, matcher, delivered, deliver, cancel, &failure)) {
            if (error)
                *error = failure;
            return false;
        }
    }
    return true;
}
