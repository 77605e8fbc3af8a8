/*
 * Keeps a team library of catalogs in PostgreSQL: it creates or migrates the schema and its two
 * roles, publishes a catalog into three fresh numbered tables, pulls and lists the stored files,
 * and drops catalogs. Open must succeed first, and each later call uses the one connection in
 * m_db. Failures are recorded in m_error and m_failure through Fail and FailFromServer. Publish
 * runs as one transaction: it streams records, folded names and trigram lists with binary COPY
 * through CBinaryCopy while a side thread builds the trigram lists, then points the catalogs row
 * at the new table number and drops the old tables. CreateOrMigrate reuses List, Pull and Publish
 * to republish catalogs whose tables come from an older layout.
 */
#include "index/team_library.h"

#include "index/catalog_index.h"
#include "index/folded_names.h"
#include "index/pg_connection.h"
#include "index/record_chunks.h"
#include "index/record_walk.h"
#include "index/side_thread.h"
#include "index/team_tables.h"
#include "index/trigrams.h"
#include "model/catalog_file.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// The group roles of the library (fixed names, never made from input).
#define READERS "quandrel_readers"
// CreateOrMigrate grants the readers role to this one, so publishers also hold every right given
// to readers.
#define PUBLISHERS "quandrel_publishers"

// Each step takes the layout from the version before it to its own number.
const char* const kMigrations[kTeamLibrarySchema] = {
    // 1: the catalogs table, the numbering of records tables, and the rights of the two roles.
    "CREATE SEQUENCE quandrel.record_tables;"
    "CREATE TABLE quandrel.catalogs("
    "  name text PRIMARY KEY,"
    "  source_file text NOT NULL,"
    "  sha256 bytea NOT NULL,"
    "  published_by text NOT NULL DEFAULT current_user,"
    "  published_at timestamptz NOT NULL DEFAULT now(),"
    "  records bigint NOT NULL,"
    "  file_bytes bigint NOT NULL,"
    "  record_table bigint NOT NULL UNIQUE,"
    "  file bytea NOT NULL);"
    "GRANT USAGE ON SCHEMA quandrel TO " READERS ";"
    "GRANT SELECT ON quandrel.catalogs, quandrel.schema_version TO " READERS ";"
    "GRANT CREATE ON SCHEMA quandrel TO " PUBLISHERS ";"
    "GRANT INSERT, UPDATE, DELETE ON quandrel.catalogs TO " PUBLISHERS ";"
    "GRANT USAGE ON SEQUENCE quandrel.record_tables TO " PUBLISHERS ";",
    // 2: a catalog's records packed with trigram lists of their own instead of a row per record
    // with a trigram index (the catalogs are published again from their stored files after this
    // step); the stored files compressed with LZ4 where the server has it (faster than its own).
    "DO $$BEGIN"
    " ALTER TABLE quandrel.catalogs ALTER file SET COMPRESSION lz4;"
    " EXCEPTION WHEN feature_not_supported THEN NULL;"
    " END$$;",
    // 3: each row of a catalog's records carries the records its paths need from earlier rows
    // instead of their ids (the catalogs are published again from their stored files).
    "SELECT 1",
};

// The last layout whose catalogs' tables differ from those of the one before it: catalogs
// published under an earlier one are published again.
constexpr qint64 kLastTablesChange = 3;

// Rows in COPY's binary format, sent to the server a megabyte at a time.
class CBinaryCopy {
public:
    // The buffer starts with the 19-byte header of COPY's binary format: the signature, a zero
    // flags field and a zero header-extension length.
    CBinaryCopy(CPgConnection& db) : m_db(db) { m_data.append("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19); }

    // Begins a tuple with its field count; the fields that follow must match it and the table's
    // columns in order.
    void Row(quint16 fields) { Put16(fields); }
    void Int64(qint64 value)
    {
        // Each field is a 32-bit big-endian length followed by its bytes; a bigint takes 8 bytes,
        // most significant first, so -1 goes as eight 0xFF bytes.
        Put32(8);
        for (int shift = 56; shift >= 0; shift -= 8)
            m_data += char(quint64(value) >> shift);
    }
    void Int32(qint32 value)
    {
        Put32(4);
        Put32(quint32(value));
    }
    void Bytes(const void* data, size_t size)
    {
        // The length is 32 bits, so a field must stay below 4 GiB; an empty buffer gives a
        // zero-length field, not NULL.
        Put32(quint32(size));
        m_data.append(static_cast<const char*>(data), qsizetype(size));
    }
    // Sends what is gathered once it is big enough (always with `last`, the end mark added).
    bool Flush(QString* error, bool last = false)
    {
        // The trailer is a field count of -1; it is added before the size check, so the final send
        // always carries it.
        if (last)
            Put16(0xFFFF);
        // Below 1 MiB nothing is sent and the call succeeds, so callers may flush after every row.
        if (!last && m_data.size() < (1 << 20))
            return true;
        const bool ok = m_db.CopyPut(m_data, error);
        // The buffer is cleared even when the send fails; the caller then abandons the copy
        // through FailFromServer.
        m_data.clear();
        return ok;
    }

private:
    void Put16(quint16 value)
    {
        m_data += char(value >> 8);
        m_data += char(value);
    }
    void Put32(quint32 value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_data += char(value >> shift);
    }
    // The connection must outlive the writer and be in COPY state, after CopyBegin, whenever data
    // is sent.
    CPgConnection& m_db;
    QByteArray m_data;
};

}  // namespace

QString LibraryNameForFile(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    // "Disk.XML" gives "Disk"; a bare ".xml" is kept whole because the size must exceed the 4
    // characters of the suffix.
    return file.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && file.size() > 4 ? file.left(file.size() - 4) : file;
}

// The connection object exists from construction but connects only in Open.
CTeamLibrary::CTeamLibrary() : m_db(std::make_unique<CPgConnection>()) {}
CTeamLibrary::~CTeamLibrary() = default;

// Always returns false, so callers can return its result directly.
bool CTeamLibrary::Fail(const QString& text, ELibraryFailure failure)
{
    m_error = text;
    m_failure = failure;
    return false;
}

bool CTeamLibrary::FailFromServer(const QString& what, const QString& serverText)
{
    // Read before the rollback below, whose own result would replace the state of the failed
    // statement.
    const bool denied = m_db->PermissionDenied();
    // An open or aborted transaction is rolled back so the connection can run the next operation;
    // the rollback's error lands in m_error and Fail then overwrites it.
    if (PQtransactionStatus(m_db->Get()) != PQTRANS_IDLE)
        m_db->Command("ROLLBACK", &m_error);
    if (denied)
        return Fail(QStringLiteral("permission denied: %1 (%2)").arg(what, serverText), ELibraryFailure::Denied);
    return Fail(QStringLiteral("%1: %2").arg(what, serverText));
}

bool CTeamLibrary::Open(const QString& conninfo, bool initialize)
{
    // Each public call resets the failure kind, so Failure() describes only the latest call.
    m_failure = ELibraryFailure::None;
    QString error;
    // The string is only parsed here; nullopt means it could not be parsed at all.
    const std::optional<bool> password = ConninfoHasPassword(conninfo, &error);
    if (!password)
        return Fail(QStringLiteral("not a database connection string: %1").arg(error));
    if (*password)
        return Fail(QStringLiteral("the connection string holds a password; keep it in ~/.pgpass, the service file "
                                   "or PGPASSWORD instead"));
    if (!m_db->Open(conninfo, &error))
        return Fail(QStringLiteral("cannot connect to the team library: %1").arg(error));
    // Initialization skips the version check below, since CreateOrMigrate reads and sets the
    // version itself.
    if (initialize)
        return CreateOrMigrate();
    const CPgResult version = m_db->Exec("SELECT max(version) FROM quandrel.schema_version", &error);
    if (version.Status() != PGRES_TUPLES_OK) {
        // SQLSTATE 42P01 is an undefined table and 3F000 an undefined schema; either means no
        // library was ever created in this database.
        if (m_db->State() == "42P01" || m_db->State() == "3F000")
            return Fail(QStringLiteral("this database holds no team library (\"quandrel-cli library --init\" makes one)"));
        if (m_db->PermissionDenied())
            return Fail(QStringLiteral("permission denied: %1 (the role needs " READERS " or " PUBLISHERS ")").arg(error),
                        ELibraryFailure::Denied);
        return Fail(QStringLiteral("cannot read the team library: %1").arg(error));
    }
    const qint64 found = version.Int(0, 0);
    // Only an exact layout match opens.
    if (found > kTeamLibrarySchema)
        return Fail(QStringLiteral("the team library was made by a newer version of Quandrel (layout %1)").arg(found));
    if (found < kTeamLibrarySchema)
        return Fail(QStringLiteral("the team library has an older layout (%1); \"quandrel-cli library --init\" brings it "
                                   "up to date")
                        .arg(found));
    return true;
}

bool CTeamLibrary::CreateOrMigrate()
{
    QString error;
    // One transaction, and one initializer at a time.
    const char* const setup =
        "BEGIN;"
        "SELECT pg_advisory_xact_lock(1365533761);"
        "DO $$BEGIN"
        " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" READERS "') THEN CREATE ROLE " READERS " NOLOGIN; END IF;"
        " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" PUBLISHERS "') THEN CREATE ROLE " PUBLISHERS " NOLOGIN; END IF;"
        " END$$;"
        "GRANT " READERS " TO " PUBLISHERS ";"
        "CREATE SCHEMA IF NOT EXISTS quandrel;"
        "CREATE TABLE IF NOT EXISTS quandrel.schema_version(version integer NOT NULL);";
    // One multi-statement command: its BEGIN opens the transaction the rest of this function
    // commits, and the transaction-scoped advisory lock makes a second initializer wait until this
    // one commits or rolls back. The roles are checked first because CREATE ROLE has no IF NOT
    // EXISTS.
    if (!m_db->Command(setup, &error))
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    // coalesce turns the empty version table of a new library into 0, so every step runs.
    const CPgResult version = m_db->Exec("SELECT coalesce(max(version), 0) FROM quandrel.schema_version", &error);
    if (version.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    const qint64 found = version.Int(0, 0);
    if (found > kTeamLibrarySchema) {
        m_db->Command("ROLLBACK", &error);
        return Fail(QStringLiteral("the team library was made by a newer version of Quandrel (layout %1)").arg(found));
    }
    // kMigrations[step] takes layout step to step + 1. From layout 1, entries 1 and 2 run and give
    // layouts 2 and 3; from 0, all three run.
    for (qint64 step = found; step < kTeamLibrarySchema; ++step) {
        if (!m_db->Command(kMigrations[step], &error))
            return FailFromServer(QStringLiteral("cannot bring the team library to layout %1").arg(step + 1), error);
    }
    // The single version row is deleted and inserted again, so an empty table and a filled one end
    // the same way.
    if (!m_db->Command("DELETE FROM quandrel.schema_version", &error) ||
        !m_db->Command("INSERT INTO quandrel.schema_version VALUES ($1)", CPgParams().Int(kTeamLibrarySchema), &error) ||
        !m_db->Command("COMMIT", &error))
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    // A new library has no catalogs to redo, and one at layout 3 or later already has current
    // tables; only layouts 1 and 2 go on.
    if (found == 0 || found >= kLastTablesChange)
        return true;
    // Catalogs of an older layout published again in this one, from their stored files.
    std::vector<TLibraryCatalog> catalogs;
    // Republishing starts after the migration's commit, with each catalog in its own Publish
    // transaction; a failure stops the loop with the earlier catalogs already redone.
    if (!List(&catalogs))
        return false;
    for (const TLibraryCatalog& catalog : catalogs) {
        QByteArray bytes;
        TLibraryCatalog about;
        CItemList list;
        if (!Pull(catalog.name, &bytes, &about))
            return false;
        ReadCatalogBytes(list, bytes);  // a damaged file was accepted when it was published
        // The library name and source file stay the same; Publish replaces the row and drops the
        // tables of the older layout.
        if (!Publish(catalog.name, about.sourceFile, bytes, list))
            return false;
    }
    return true;
}

namespace {

// Whether the connected role may publish and drop; the check makes a reader's attempt fail with
// a clear message before anything is written.
bool MayPublish(CPgConnection& db, QString* error)
{
    // pg_has_role with USAGE is true only when the role inherits the publishers' rights; a failed
    // query also counts as no.
    const CPgResult member = db.Exec("SELECT pg_has_role(current_user, '" PUBLISHERS "', 'USAGE')", error);
    return member.Status() == PGRES_TUPLES_OK && member.Bytes(0, 0) == "t";
}

QString NotPublisher(CPgConnection& db, const char* what)
{
    // PQuser gives the user name of this connection, which is the role the server checked.
    return QStringLiteral("permission denied: role \"%1\" may not %2 (that needs the " PUBLISHERS " role)")
        .arg(QString::fromUtf8(PQuser(db.Get())), QLatin1String(what));
}

}  // namespace

bool CTeamLibrary::Publish(const QString& name, const QString& sourceFile, const QByteArray& fileBytes,
                           const CItemList& list)
{
    m_failure = ELibraryFailure::None;
    QString error;
    const QString what = QStringLiteral("cannot publish %1").arg(name);
    // Refused before any transaction is opened, because a NUL cannot go to the server as text.
    if (name.isEmpty() || name.contains(QChar(0)))
        return Fail(QStringLiteral("a library catalog needs a name"));
    if (!m_db->Command("BEGIN", &error))
        return FailFromServer(what, error);
    // Checked inside the transaction; for a reader, the transaction is rolled back before anything
    // is created.
    if (!MayPublish(*m_db, &error)) {
        m_db->Command("ROLLBACK", &error);
        return Fail(NotPublisher(*m_db, "publish to the team library"), ELibraryFailure::Denied);
    }
    // SET LOCAL lasts only until this transaction ends, so unqualified names resolve to the
    // quandrel schema first only while publishing.
    if (!m_db->Command("SET LOCAL search_path = quandrel, public", &error))
        return FailFromServer(what, error);
    // A sequence never hands out a value twice, even after rolled-back publishes, so the new
    // tables cannot collide with the ones they replace.
    const CPgResult number = m_db->Exec("SELECT nextval('quandrel.record_tables')", &error);
    if (number.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    const qint64 tableNumber = number.Int(0, 0);
    const QByteArray records = RecordTable(tableNumber), folded = FoldedTable(tableNumber),
                     trigrams = TrigramTable(tableNumber);

    // The names folded first, so that the trigram lists' thread can start at once; this one
    // meanwhile sends the records.
    const TFoldedNames names(list, true);  // text to the server: no NUL
    // Filled only by the side thread; this thread reads it after Wait.
    CTrigramLists lists;
    const auto makeLists = [&] {
        QByteArray pair;
        // starts holds one more entry than there are names, with entry i marking where name i + 1
        // begins; ids are i + 1 to match the record ids counted from 1 below.
        for (size_t i = 0; i + 1 < names.starts.size(); ++i) {
            const char* name = names.text.constData() + names.starts[i];
            const size_t length = names.starts[i + 1] - names.starts[i];
            // An empty name has no trigrams, so its record is in no list.
            if (length == 0)
                continue;
            if (Points(name, length, 3).size() == 2) {
                // A name of two code points has the trigram of them and the end mark.
                pair = QByteArray(name, qsizetype(length)) + kEndMark;
                lists.Add(qint64(i + 1), pair.constData(), size_t(pair.size()));
            } else {
                lists.Add(qint64(i + 1), name, length);
            }
        }
    };
    // The thread runs makeLists at once, reading names and writing lists; neither is touched on
    // this thread until Wait.
    CSideThread listsThread(makeLists);

    // Rows of up to 8 KB stay in the table's own pages: a chunk is read without a detour, and
    // nothing is compressed (the bytes are packed already).
    if (!m_db->Command(("CREATE TABLE " + records + "(first bigint PRIMARY KEY, data bytea NOT NULL, path bytea NOT NULL) "
                        "WITH (toast_tuple_target = 8160);"
                        "ALTER TABLE " + records + " ALTER data SET STORAGE EXTERNAL, ALTER path SET STORAGE EXTERNAL;"
                        "CREATE TABLE " + folded + "(first bigint PRIMARY KEY, offsets bytea NOT NULL, names text NOT NULL) "
                        "WITH (toast_tuple_target = 8160);"
                        "ALTER TABLE " + folded + " ALTER offsets SET STORAGE EXTERNAL, ALTER names SET STORAGE EXTERNAL;"
                        "CREATE TABLE " + trigrams + "(key bigint PRIMARY KEY, count integer NOT NULL, ids bytea NOT NULL);"
                        "ALTER TABLE " + trigrams + " ALTER ids SET STORAGE EXTERNAL")
                           .constData(),
                       &error) ||
        !m_db->CopyBegin(("COPY " + records + " FROM STDIN WITH (FORMAT binary, FREEZE)").constData(), &error))
        return FailFromServer(what, error);

    // The records, each with its folder and its disk or catalog as the search's walk finds them.
    CBinaryCopy copy(*m_db);
    // Steps must come in list order, with ids counted from 1, because Step works out each record's
    // owner and parent from the records before it.
    CRecordWalk walk;
    // chunk gathers the records of the row being built; single packs one container alone, so its
    // bytes can be copied into the paths of later rows.
    CRecordChunkWriter chunk, single;
    std::vector<qint64> upOf(size_t(list.GetCount()) + 1, 0);  // a record's folder, else its owner
    // The folders, disks and catalogs as chunks of one record, for the paths of later rows.
    std::unordered_map<qint64, std::vector<unsigned char>> containers;
    std::vector<unsigned char> path;
    // The ids already placed in the current row's path, so a shared ancestor goes in once; it is
    // cleared together with path at each flush.
    std::unordered_set<qint64> seen;
    // The records a record's path needs from before the chunk.
    const auto addPath = [&](qint64 first, qint64 up) {
        // Walks up one chain and stops at 0 or at an id already seen, whose own ancestors were
        // walked then.
        while (up != 0 && seen.insert(up).second) {
            // Ancestors at or after the row's first id are in the chunk itself, so only earlier
            // ones are copied; the walk still goes on past the later ones to reach earlier
            // ancestors.
            if (up < first)
                AppendPathRecord(up, containers[up], &path);
            up = upOf[size_t(up)];
        }
    };
    const auto flushChunk = [&] {
        // An empty chunk sends nothing; this covers an empty list and a chunk flushed just before
        // the end.
        if (chunk.Empty())
            return true;
        const qint64 first = chunk.First();
        const std::vector<unsigned char>& bytes = chunk.Take();
        copy.Row(3);
        // The row is keyed by its first record's id, which is the table's primary key.
        copy.Int64(first);
        copy.Bytes(bytes.data(), bytes.size());
        copy.Bytes(path.data(), path.size());
        path.clear();
        seen.clear();
        // Sends only once a megabyte has gathered.
        return copy.Flush(&error);
    };
    qint64 id = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        walk.Step(id, item, &owner, &parent);
        upOf[size_t(id)] = parent != 0 ? parent : owner;
        // first is taken before the record is added. For a record that opens a new chunk it is the
        // record's own id, so all of its ancestors count as earlier and go into the path.
        const qint64 first = chunk.Empty() ? id : chunk.First();
        // Both the folder chain and the owner chain are walked; seen keeps a common ancestor from
        // being copied twice.
        addPath(first, parent);
        addPath(first, owner);
        const CRecordSource::TRecord record{id, owner, parent, item};
        // Records below level 2 and folders are packed alone before chunk.Add, so the packing
        // exists when a record in a later row needs it in its path.
        if (item.level < 2 || item.kind == ITEM_FOLDER) {
            single.Add(record);
            containers[id] = single.Take();
        }
        chunk.Add(record);
        // A full chunk is sent at once, together with the path gathered for its records.
        if (chunk.Full() && !flushChunk())
            return FailFromServer(what, error);
    }
    // Sends the last partial chunk, then the trailer, then ends the COPY, which completes the
    // records table.
    if (!flushChunk() || !copy.Flush(&error, true) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    // The folded names in ranges, each with where its names start (the last offset is the end).
    if (!m_db->CopyBegin(("COPY " + folded + " FROM STDIN WITH (FORMAT binary, FREEZE)").constData(), &error))
        return FailFromServer(what, error);
    CBinaryCopy foldedCopy(*m_db);
    std::vector<quint32> offsets;
    // The number of names, one less than the entries of starts.
    const qint64 total = qint64(names.starts.size()) - 1;
    // For example, with 5 names and kFoldedRows at 4, the first row covers ids 1 to 4 with 5
    // offsets, and the second covers id 5 with 2 offsets.
    for (qint64 first = 1; first <= total; first += kFoldedRows) {
        const qint64 end = std::min(total + 1, first + kFoldedRows);
        const qsizetype base = names.starts[size_t(first - 1)];
        offsets.clear();
        for (qint64 i = first; i <= end; ++i)
            offsets.push_back(quint32(names.starts[size_t(i - 1)] - base));
        foldedCopy.Row(3);
        foldedCopy.Int64(first);
        // The offsets go as raw quint32 values in this machine's byte order, not through Int32.
        foldedCopy.Bytes(offsets.data(), offsets.size() * sizeof(quint32));
        foldedCopy.Bytes(names.text.constData() + base, offsets.back());
        if (!foldedCopy.Flush(&error))
            return FailFromServer(what, error);
    }
    if (!foldedCopy.Flush(&error, true) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    // Waiting here, after two COPYs, lets the lists be built while the records and names go out.
    listsThread.Wait();
    if (!m_db->CopyBegin(("COPY " + trigrams + " FROM STDIN WITH (FORMAT binary, FREEZE)").constData(), &error))
        return FailFromServer(what, error);
    CBinaryCopy trigramCopy(*m_db);
    std::vector<unsigned char> gaps;
    for (const CTrigramLists::TList* trigram : lists.Sorted()) {
        // gaps is reused for every list and refilled from that list's ids.
        lists.Gaps(*trigram, &gaps);
        trigramCopy.Row(3);
        trigramCopy.Int64(qint64(trigram->key));
        trigramCopy.Int32(qint32(trigram->count));
        trigramCopy.Bytes(gaps.data(), gaps.size());
        if (!trigramCopy.Flush(&error))
            return FailFromServer(what, error);
    }
    if (!trigramCopy.Flush(&error, true) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    // Built after the load, so COPY does not maintain it; it serves lookups on the part of a key
    // that kPairMask keeps.
    if (!m_db->Command(("CREATE INDEX ON " + trigrams + " ((key & " + QByteArray::number(kPairMask) + "))").constData(),
                       &error))
        return FailFromServer(what, error);
    const QByteArray sha256 = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
    const QByteArray all = records + ", " + folded + ", " + trigrams;
    // Ownership goes to the publishers' role, so any publisher can later replace or drop these
    // tables; readers get SELECT, and ANALYZE gives the planner statistics before the first
    // search.
    if (!m_db->Command(("ALTER TABLE " + records + " OWNER TO " PUBLISHERS "; ALTER TABLE " + folded + " OWNER TO " PUBLISHERS
                        "; ALTER TABLE " + trigrams + " OWNER TO " PUBLISHERS).constData(), &error) ||
        !m_db->Command(("GRANT SELECT ON " + all + " TO " READERS).constData(), &error) ||
        !m_db->Command(("ANALYZE " + records + ", " + trigrams).constData(), &error) ||
        // Publishers swap one at a time; readers are not held up.
        !m_db->Command("LOCK TABLE quandrel.catalogs IN SHARE ROW EXCLUSIVE MODE", &error))
        return FailFromServer(what, error);
    // Read after the lock, so no other publisher can change this row between the read and the
    // upsert.
    const CPgResult old = m_db->Exec("SELECT record_table FROM quandrel.catalogs WHERE name = $1", CPgParams().Text(name), &error);
    if (old.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    CPgParams row;
    // The parameters are added in the order of $1 to $7 below.
    row.Text(name).Text(sourceFile).Binary(sha256).Int(list.GetCount()).Int(fileBytes.size()).Int(tableNumber).Binary(fileBytes);
    if (!m_db->Command("INSERT INTO quandrel.catalogs(name, source_file, sha256, records, file_bytes, record_table, file) "
                       "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (name) DO UPDATE SET "
                       "source_file = $2, sha256 = $3, published_by = current_user, published_at = now(), records = $4, "
                       "file_bytes = $5, record_table = $6, file = $7",
                       row, &error))
        return FailFromServer(what, error);
    // The old table goes in the same transaction: a search reading it finishes first, and one
    // that comes after reads the new table.
    if (old.Rows() == 1 &&
        !m_db->Command(("DROP TABLE IF EXISTS " + CatalogTables(old.Int(0, 0))).constData(), &error))
        return FailFromServer(what, error);
    // At commit, other transactions see the new row and tables and no longer see the old tables.
    if (!m_db->Command("COMMIT", &error))
        return FailFromServer(what, error);
    return true;
}

bool CTeamLibrary::Pull(const QString& name, QByteArray* fileBytes, TLibraryCatalog* about)
{
    m_failure = ELibraryFailure::None;
    QString error;
    // name is the primary key, so the result has at most one row.
    const CPgResult rows = m_db->Exec("SELECT file, source_file FROM quandrel.catalogs WHERE name = $1",
                                      CPgParams().Text(name), &error, true);
    if (rows.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot pull %1").arg(name), error);
    if (rows.Rows() != 1)
        return Fail(QStringLiteral("the team library holds no catalog \"%1\"").arg(name), ELibraryFailure::NotFound);
    *fileBytes = rows.Bytes(0, 0);
    // about is optional and gets only the name and the source file.
    if (about) {
        about->name = name;
        about->sourceFile = rows.Text(0, 1);
    }
    return true;
}

bool CTeamLibrary::List(std::vector<TLibraryCatalog>* catalogs)
{
    m_failure = ELibraryFailure::None;
    QString error;
    // The time arrives as whole milliseconds since the epoch and the hash as hex; COLLATE "C"
    // orders names by their encoded bytes on any server locale.
    const CPgResult rows = m_db->Exec("SELECT name, source_file, encode(sha256, 'hex'), published_by, "
                                      "floor(extract(epoch FROM published_at) * 1000)::bigint, records, file_bytes "
                                      "FROM quandrel.catalogs ORDER BY name COLLATE \"C\"",
                                      &error);
    if (rows.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot list the team library"), error);
    // Cleared only after a successful query, so a failure leaves the caller's vector as it was.
    catalogs->clear();
    for (int row = 0; row < rows.Rows(); ++row) {
        TLibraryCatalog c;
        c.name = rows.Text(row, 0);
        c.sourceFile = rows.Text(row, 1);
        c.sha256 = QByteArray::fromHex(rows.Bytes(row, 2));
        c.publishedBy = rows.Text(row, 3);
        c.publishedAt = QDateTime::fromMSecsSinceEpoch(rows.Int(row, 4), Qt::UTC);
        c.records = rows.Int(row, 5);
        c.fileBytes = rows.Int(row, 6);
        catalogs->push_back(std::move(c));
    }
    return true;
}

bool CTeamLibrary::Drop(const QString& name)
{
    m_failure = ELibraryFailure::None;
    QString error;
    const QString what = QStringLiteral("cannot drop %1").arg(name);
    if (!m_db->Command("BEGIN", &error))
        return FailFromServer(what, error);
    if (!MayPublish(*m_db, &error)) {
        m_db->Command("ROLLBACK", &error);
        return Fail(NotPublisher(*m_db, "drop from the team library"), ELibraryFailure::Denied);
    }
    // Takes the same lock as Publish, so a drop waits for any publish in progress.
    if (!m_db->Command("LOCK TABLE quandrel.catalogs IN SHARE ROW EXCLUSIVE MODE", &error))
        return FailFromServer(what, error);
    // DELETE ... RETURNING removes the row and gives the number of its tables in one step.
    const CPgResult old = m_db->Exec("DELETE FROM quandrel.catalogs WHERE name = $1 RETURNING record_table",
                                     CPgParams().Text(name), &error);
    if (old.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    // With no such row, the empty transaction is rolled back and the call reports NotFound.
    if (old.Rows() != 1) {
        m_db->Command("ROLLBACK", &error);
        return Fail(QStringLiteral("the team library holds no catalog \"%1\"").arg(name), ELibraryFailure::NotFound);
    }
    // The tables go in the same transaction as the row, so a search never finds the row without
    // its tables.
    if (!m_db->Command(("DROP TABLE IF EXISTS " + CatalogTables(old.Int(0, 0))).constData(), &error) ||
        !m_db->Command("COMMIT", &error))
        return FailFromServer(what, error);
    return true;
}
