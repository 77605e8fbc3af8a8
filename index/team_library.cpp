#include "index/team_library.h"

#include "index/catalog_index.h"
#include "index/folded_names.h"
#include "index/pg_connection.h"
#include "index/record_walk.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The group roles of the library (fixed names, never made from input).
#define READERS "quandrel_readers"
#define PUBLISHERS "quandrel_publishers"

// Rows sent to the server per COPY message, and fetched per round trip when searching.
constexpr int kCopyChunkBytes = 1 << 20;
constexpr int kFetchRows = 4096;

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
};

// The records table of a catalog: the one value ever written into SQL, a number the database
// handed out.
QByteArray RecordTable(qint64 number)
{
    return "quandrel.records_" + QByteArray::number(number);
}

bool HasLoneSurrogateOrNul(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate() || c.unicode() == 0)
            return true;
    }
    return false;
}

// A value in COPY's text format: backslash, tab and line ends escaped.
void AppendCopyText(QByteArray& out, const QByteArray& utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// Whether pg_trgm surely takes a trigram out of a LIKE pattern holding `literal`: it needs a run
// of three letters or digits (it skips every other character). Without one the trigram index
// would be read whole, slower than reading the table.
bool HasTrigram(QStringView literal)
{
    int run = 0;
    for (const QChar c : literal) {
        if (c.isLowSurrogate())
            continue;
        run = c.isLetterOrNumber() || c.isHighSurrogate() ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

// The folded names of a catalog in rows of this many records, for terms too short for trigrams.
constexpr qint64 kFoldedRangeRecords = 16384;

// The table of a catalog's folded names, of the same number.
QByteArray FoldedTable(qint64 number)
{
    return "quandrel.folded_" + QByteArray::number(number);
}

// An array of ids as a bigint[] parameter's text.
QByteArray IdArray(const std::vector<qint64>& ids, size_t first, size_t end)
{
    QByteArray text = "{";
    for (size_t i = first; i < end; ++i) {
        if (i > first)
            text += ',';
        text += QByteArray::number(ids[i]);
    }
    return text + '}';
}

quint64 BigEndian64(const char* bytes)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The records of one catalog's tables, read in a transaction the caller holds open.
class CPgRecordSource : public CRecordSource {
public:
    CPgRecordSource(CPgConnection& db, qint64 table)
        : m_db(db), m_table(RecordTable(table)), m_folded(FoldedTable(table))
    {
    }

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        QByteArray sql = "SELECT " + Columns() + " FROM " + m_table + " WHERE level >= 2";
        CPgParams params;
        int n = 0;
        const QString literal = foldedLiteral.contains(QChar(0)) ? QString() : foldedLiteral;
        if (!literal.isEmpty()) {
            if (HasTrigram(literal)) {
                // Through the trigram index; LIKE's own characters in the literal are escaped.
                QString like = literal;
                like.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                    .replace(QLatin1Char('%'), QLatin1String("\\%"))
                    .replace(QLatin1Char('_'), QLatin1String("\\_"));
                sql += " AND folded LIKE $" + QByteArray::number(++n);
                params.Text(QLatin1Char('%') + like + QLatin1Char('%'));
            } else {
                // Short terms: the rows of folded names that hold it, then those records by id.
                std::vector<qint64> ids;
                qint64 scanned = 0;
                if (!ShortCandidates(literal.toUtf8(), &ids, &scanned, error))
                    return false;
                if (ids.empty())
                    return true;
                if (ids.size() * 8 < size_t(scanned))
                    return ReadIds(query, ids, sink, error);
                // Many: one pass over the table, the server checking the names.
                sql += " AND strpos(folded, $" + QByteArray::number(++n) + ") > 0";
                params.Text(literal);
            }
        }
        AppendFilters(query, &sql, &params, &n);
        // The first hits on their own, so that they come soon (the planner takes a plan for few
        // rows); the rest through a cursor planned for all of them (the trigram index and a sort
        // rather than the table in id order).
        constexpr int kFirstRows = 1024;
        const CPgResult first = m_db.Exec((sql + " ORDER BY id LIMIT " + QByteArray::number(kFirstRows)).constData(),
                                          params, error);
        if (first.Status() != PGRES_TUPLES_OK)
            return false;
        bool stopped = false;
        if (!Deliver(first, sink, &stopped, error))
            return false;
        if (stopped || first.Rows() < kFirstRows)
            return true;
        sql += " AND id > $" + QByteArray::number(++n);
        params.Int(Number(first, first.Rows() - 1, 0));
        if (!m_db.Command(("DECLARE hits NO SCROLL CURSOR FOR " + sql + " ORDER BY id").constData(), params, error))
            return false;
        for (;;) {
            const CPgResult rows = m_db.Exec("FETCH FORWARD 4096 FROM hits", error);
            if (rows.Status() != PGRES_TUPLES_OK)
                return false;
            if (!Deliver(rows, sink, &stopped, error))
                return false;
            if (stopped || rows.Rows() < kFetchRows)
                return m_db.Command("CLOSE hits", error);
        }
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override
    {
        const auto known = m_cache.constFind(id);
        if (known != m_cache.constEnd()) {
            *record = *known;
            return true;
        }
        if (!Prefetch({id}, error))
            return false;
        const auto found = m_cache.constFind(id);
        if (found == m_cache.constEnd()) {
            *error = QStringLiteral("record %1 is missing").arg(id);
            return false;
        }
        *record = *found;
        return true;
    }

    int MinimumLiteral() const override { return 1; }

private:
    static QByteArray Columns() { return "id, owner, parent, level, kind, size, time, name, name16"; }

    static void AppendFilters(const TSearchQuery& query, QByteArray* sql, CPgParams* params, int* n)
    {
        if (query.nKind == SEARCH_KIND_FILES)
            *sql += " AND kind = 0";
        else if (query.nKind == SEARCH_KIND_FOLDERS)
            *sql += " AND kind = 1";
        const std::pair<const std::optional<qint64>*, const char*> limits[] = {
            {&query.minSize, " AND size >= $"}, {&query.maxSize, " AND size <= $"},
            {&query.timeFrom, " AND time >= $"}, {&query.timeTo, " AND time <= $"}};
        for (const auto& [value, condition] : limits) {
            if (*value) {
                *sql += condition + QByteArray::number(++*n);
                params->Int(**value);
            }
        }
    }

    // Hands the rows to the sink, the folders and owners of the whole batch read first in one
    // round trip, so that their names need none of their own.
    bool Deliver(const CPgResult& rows, const CRecordSink& sink, bool* stopped, QString* error)
    {
        std::vector<qint64> wanted;
        for (int row = 0; row < rows.Rows(); ++row) {
            for (const int column : {1, 2}) {
                const qint64 id = Number(rows, row, column);
                if (id != 0 && !m_cache.contains(id))
                    wanted.push_back(id);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (!wanted.empty() && !Prefetch(wanted, error))
            return false;
        TRecord record;
        for (int row = 0; row < rows.Rows(); ++row) {
            Read(rows, row, &record);
            if (!sink(record)) {
                *stopped = true;
                return true;
            }
        }
        return true;
    }

    // Reads the records `ids`, their folders up to the disk and their disks and catalogs.
    bool Prefetch(const std::vector<qint64>& ids, QString* error)
    {
        if (m_cache.size() > 500000)
            m_cache.clear();
        const QByteArray sql = "WITH RECURSIVE chain(id) AS (SELECT unnest($1::bigint[]) UNION SELECT v.up FROM " +
                               m_table + " r JOIN chain c ON r.id = c.id, LATERAL (VALUES (r.parent), (r.owner)) v(up) "
                               "WHERE v.up <> 0) SELECT " + Columns() + " FROM " + m_table +
                               " WHERE id IN (SELECT id FROM chain)";
        const CPgResult rows = m_db.Exec(sql.constData(), CPgParams().Text(IdArray(ids, 0, ids.size())), error);
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        TRecord record;
        for (int row = 0; row < rows.Rows(); ++row) {
            Read(rows, row, &record);
            m_cache.insert(record.id, record);
        }
        return true;
    }

    // The records whose folded names hold `literal`, from the rows of folded names; *scanned
    // counts the names looked at.
    bool ShortCandidates(const QByteArray& literal, std::vector<qint64>* ids, qint64* scanned, QString* error)
    {
        const QByteArray sql = "SELECT first, offsets, names FROM " + m_folded + " WHERE strpos(names, $1) > 0 ORDER BY first";
        const CPgResult rows = m_db.Exec(sql.constData(), CPgParams().Text(literal), error, true);
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        const std::string_view needle(literal.constData(), size_t(literal.size()));
        for (int row = 0; row < rows.Rows(); ++row) {
            const qint64 first = qint64(BigEndian64(PQgetvalue(rows.Get(), row, 0)));
            const char* offsetBytes = PQgetvalue(rows.Get(), row, 1);
            const size_t count = size_t(PQgetlength(rows.Get(), row, 1)) / sizeof(quint32);
            if (count < 2)
                continue;
            std::vector<quint32> offsets(count);
            std::memcpy(offsets.data(), offsetBytes, count * sizeof(quint32));
            *scanned += qint64(count - 1);
            const std::string_view text(PQgetvalue(rows.Get(), row, 2),
                                        std::min<size_t>(size_t(PQgetlength(rows.Get(), row, 2)), offsets.back()));
            FindInFoldedNames(text, offsets, first, needle, ids);
        }
        return true;
    }

    // The records `ids` (ascending) that pass the filters, in batches.
    bool ReadIds(const TSearchQuery& query, const std::vector<qint64>& ids, const CRecordSink& sink, QString* error)
    {
        for (size_t first = 0; first < ids.size(); first += kFetchRows) {
            const size_t end = std::min(ids.size(), first + kFetchRows);
            QByteArray sql = "SELECT " + Columns() + " FROM " + m_table + " WHERE id = ANY($1::bigint[]) AND level >= 2";
            CPgParams params;
            params.Text(IdArray(ids, first, end));
            int n = 1;
            AppendFilters(query, &sql, &params, &n);
            sql += " ORDER BY id";
            const CPgResult rows = m_db.Exec(sql.constData(), params, error);
            if (rows.Status() != PGRES_TUPLES_OK)
                return false;
            bool stopped = false;
            if (!Deliver(rows, sink, &stopped, error))
                return false;
            if (stopped)
                return true;
        }
        return true;
    }

    static qint64 Number(const CPgResult& rows, int row, int column)
    {
        return std::strtoll(PQgetvalue(rows.Get(), row, column), nullptr, 10);
    }

    static void Read(const CPgResult& rows, int row, TRecord* record)
    {
        record->id = Number(rows, row, 0);
        record->owner = Number(rows, row, 1);
        record->parent = Number(rows, row, 2);
        record->item.level = qint32(Number(rows, row, 3));
        record->item.kind = qint32(Number(rows, row, 4));
        record->item.size = Number(rows, row, 5);
        record->item.time = Number(rows, row, 6);
        if (!rows.IsNull(row, 7)) {
            const char* text = PQgetvalue(rows.Get(), row, 7);
            const int bytes = PQgetlength(rows.Get(), row, 7);
            const bool ascii = std::all_of(text, text + bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            record->item.name = ascii ? CItemName::FromLatin1(text, bytes) : CItemName(QString::fromUtf8(text, bytes));
        } else {
            // A name UTF-8 cannot carry, as its UTF-16 units (bytea in text form: "\x" and hex).
            size_t length = 0;
            unsigned char* units = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(rows.Get(), row, 8)), &length);
            std::vector<char16_t> wide(length / 2);
            for (size_t i = 0; i < wide.size(); ++i)
                wide[i] = char16_t(units[2 * i] | (units[2 * i + 1] << 8));
            PQfreemem(units);
            record->item.name = CItemName::FromUtf16(wide.data(), qsizetype(wide.size()));
        }
    }

    CPgConnection& m_db;
    QByteArray m_table;
    QByteArray m_folded;
    QHash<qint64, TRecord> m_cache;  // folders, disks and catalogs read so far
};

}  // namespace

QString LibraryNameForFile(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    return file.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && file.size() > 4 ? file.left(file.size() - 4) : file;
}

CTeamLibrary::CTeamLibrary() : m_db(std::make_unique<CPgConnection>()) {}
CTeamLibrary::~CTeamLibrary() = default;

bool CTeamLibrary::Fail(const QString& text, ELibraryFailure failure)
{
    m_error = text;
    m_failure = failure;
    return false;
}

bool CTeamLibrary::FailFromServer(const QString& what, const QString& serverText)
{
    const bool denied = m_db->PermissionDenied();
    if (PQtransactionStatus(m_db->Get()) != PQTRANS_IDLE)
        m_db->Command("ROLLBACK", &m_error);
    if (denied)
        return Fail(QStringLiteral("permission denied: %1 (%2)").arg(what, serverText), ELibraryFailure::Denied);
    return Fail(QStringLiteral("%1: %2").arg(what, serverText));
}

bool CTeamLibrary::Open(const QString& conninfo, bool initialize)
{
    m_failure = ELibraryFailure::None;
    QString error;
    const std::optional<bool> password = ConninfoHasPassword(conninfo, &error);
    if (!password)
        return Fail(QStringLiteral("not a database connection string: %1").arg(error));
    if (*password)
        return Fail(QStringLiteral("the connection string holds a password; keep it in ~/.pgpass, the service file "
                                   "or PGPASSWORD instead"));
    if (!m_db->Open(conninfo, &error))
        return Fail(QStringLiteral("cannot connect to the team library: %1").arg(error));
    if (initialize)
        return CreateOrMigrate();
    const CPgResult version = m_db->Exec("SELECT max(version) FROM quandrel.schema_version", &error);
    if (version.Status() != PGRES_TUPLES_OK) {
        if (m_db->State() == "42P01" || m_db->State() == "3F000")
            return Fail(QStringLiteral("this database holds no team library (\"quandrel-cli library --init\" makes one)"));
        if (m_db->PermissionDenied())
            return Fail(QStringLiteral("permission denied: %1 (the role needs " READERS " or " PUBLISHERS ")").arg(error),
                        ELibraryFailure::Denied);
        return Fail(QStringLiteral("cannot read the team library: %1").arg(error));
    }
    const qint64 found = version.Int(0, 0);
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
        "CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA quandrel;"
        "CREATE TABLE IF NOT EXISTS quandrel.schema_version(version integer NOT NULL);";
    if (!m_db->Command(setup, &error))
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    const CPgResult version = m_db->Exec("SELECT coalesce(max(version), 0) FROM quandrel.schema_version", &error);
    if (version.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    const qint64 found = version.Int(0, 0);
    if (found > kTeamLibrarySchema) {
        m_db->Command("ROLLBACK", &error);
        return Fail(QStringLiteral("the team library was made by a newer version of Quandrel (layout %1)").arg(found));
    }
    for (qint64 step = found; step < kTeamLibrarySchema; ++step) {
        if (!m_db->Command(kMigrations[step], &error))
            return FailFromServer(QStringLiteral("cannot bring the team library to layout %1").arg(step + 1), error);
    }
    if (!m_db->Command("DELETE FROM quandrel.schema_version", &error) ||
        !m_db->Command("INSERT INTO quandrel.schema_version VALUES ($1)", CPgParams().Int(kTeamLibrarySchema), &error) ||
        !m_db->Command("COMMIT", &error))
        return FailFromServer(QStringLiteral("cannot create the team library"), error);
    return true;
}

namespace {

// Whether the connected role may publish and drop; the check makes a reader's attempt fail with
// a clear message before anything is written.
bool MayPublish(CPgConnection& db, QString* error)
{
    const CPgResult member = db.Exec("SELECT pg_has_role(current_user, '" PUBLISHERS "', 'USAGE')", error);
    return member.Status() == PGRES_TUPLES_OK && member.Bytes(0, 0) == "t";
}

QString NotPublisher(CPgConnection& db, const char* what)
{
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
    if (name.isEmpty() || name.contains(QChar(0)))
        return Fail(QStringLiteral("a library catalog needs a name"));
    if (!m_db->Command("BEGIN", &error))
        return FailFromServer(what, error);
    if (!MayPublish(*m_db, &error)) {
        m_db->Command("ROLLBACK", &error);
        return Fail(NotPublisher(*m_db, "publish to the team library"), ELibraryFailure::Denied);
    }
    if (!m_db->Command("SET LOCAL search_path = quandrel, public; SET LOCAL maintenance_work_mem = '1GB'", &error))
        return FailFromServer(what, error);
    const CPgResult number = m_db->Exec("SELECT nextval('quandrel.record_tables')", &error);
    if (number.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    const qint64 tableNumber = number.Int(0, 0);
    const QByteArray table = RecordTable(tableNumber);
    const QByteArray foldedTable = FoldedTable(tableNumber);
    if (!m_db->Command(("CREATE TABLE " + foldedTable +
                        "(first bigint PRIMARY KEY, offsets bytea NOT NULL, names text NOT NULL);"
                        "ALTER TABLE " + foldedTable + " ALTER offsets SET STORAGE EXTERNAL, ALTER names SET STORAGE EXTERNAL")
                           .constData(),
                       &error) ||
        !m_db->Command(("CREATE TABLE " + table +
                        "(id bigint NOT NULL, owner bigint NOT NULL, parent bigint NOT NULL, level integer NOT NULL,"
                        " kind integer NOT NULL, size bigint NOT NULL, time bigint NOT NULL, name text, name16 bytea,"
                        " folded text NOT NULL)")
                           .constData(),
                       &error) ||
        !m_db->CopyBegin(("COPY " + table + " FROM STDIN WITH (FREEZE)").constData(), &error))
        return FailFromServer(what, error);

    // The rows as the SQLite index holds them: owner and parent as the search's walk finds them.
    CRecordWalk walk;
    qint64 id = 0;
    QByteArray chunk;
    chunk.reserve(kCopyChunkBytes + 4096);
    // The folded names of each range of records, one after the other, and where each one starts
    // (catalogs and disks count as empty names), as COPY rows of their own table.
    QByteArray foldedRows, foldedNames;
    std::vector<quint32> foldedOffsets;
    qint64 foldedFirst = 1;
    const auto flushFolded = [&] {
        if (foldedOffsets.empty())
            return;
        foldedOffsets.push_back(quint32(foldedNames.size()));
        foldedRows += QByteArray::number(foldedFirst) + "\t\\\\x" +
                      QByteArray(reinterpret_cast<const char*>(foldedOffsets.data()),
                                 qsizetype(foldedOffsets.size() * sizeof(quint32)))
                          .toHex() +
                      '\t';
        AppendCopyText(foldedRows, foldedNames);
        foldedRows += '\n';
        foldedNames.clear();
        foldedOffsets.clear();
        foldedFirst += kFoldedRangeRecords;
    };
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        walk.Step(id, item, &owner, &parent);
        chunk += QByteArray::number(id) + '\t' + QByteArray::number(owner) + '\t' + QByteArray::number(parent) + '\t' +
                 QByteArray::number(item.level) + '\t' + QByteArray::number(item.kind) + '\t' +
                 QByteArray::number(item.size) + '\t' + QByteArray::number(item.time) + '\t';
        const QString text = item.name.ToString();
        QString folded = text.toCaseFolded();
        if (HasLoneSurrogateOrNul(text)) {
            chunk += "\\N\t\\\\x";
            QByteArray units;
            for (const QChar c : text) {
                units += char(c.unicode() & 0xFF);
                units += char(c.unicode() >> 8);
            }
            chunk += units.toHex() + '\t';
            folded.replace(QChar(0), QChar(0xFFFD));
        } else {
            AppendCopyText(chunk, text.toUtf8());
            chunk += "\t\\N\t";
        }
        const QByteArray foldedUtf8 = folded.toUtf8();
        AppendCopyText(chunk, foldedUtf8);
        chunk += '\n';
        foldedOffsets.push_back(quint32(foldedNames.size()));
        if (item.level >= 2)
            foldedNames += foldedUtf8;
        if (qint64(foldedOffsets.size()) == kFoldedRangeRecords)
            flushFolded();
        if (chunk.size() >= kCopyChunkBytes) {
            if (!m_db->CopyPut(chunk, &error))
                return FailFromServer(what, error);
            chunk.clear();
        }
    }
    if ((!chunk.isEmpty() && !m_db->CopyPut(chunk, &error)) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);
    flushFolded();
    if (!m_db->CopyBegin(("COPY " + foldedTable + " FROM STDIN WITH (FREEZE)").constData(), &error) ||
        (!foldedRows.isEmpty() && !m_db->CopyPut(foldedRows, &error)) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);
    foldedRows.clear();

    const QByteArray sha256 = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
    if (!m_db->Command(("ALTER TABLE " + table + " ADD PRIMARY KEY (id)").constData(), &error) ||
        !m_db->Command(("CREATE INDEX ON " + table + " USING gin (folded gin_trgm_ops)").constData(), &error) ||
        !m_db->Command(("ALTER TABLE " + table + " OWNER TO " PUBLISHERS "; ALTER TABLE " + foldedTable +
                        " OWNER TO " PUBLISHERS).constData(), &error) ||
        !m_db->Command(("GRANT SELECT ON " + table + ", " + foldedTable + " TO " READERS).constData(), &error) ||
        !m_db->Command(("ANALYZE " + table).constData(), &error) ||
        // Publishers swap one at a time; readers are not held up.
        !m_db->Command("LOCK TABLE quandrel.catalogs IN SHARE ROW EXCLUSIVE MODE", &error))
        return FailFromServer(what, error);
    const CPgResult old = m_db->Exec("SELECT record_table FROM quandrel.catalogs WHERE name = $1", CPgParams().Text(name), &error);
    if (old.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    CPgParams row;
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
        !m_db->Command(("DROP TABLE " + RecordTable(old.Int(0, 0)) + ", " + FoldedTable(old.Int(0, 0))).constData(), &error))
        return FailFromServer(what, error);
    if (!m_db->Command("COMMIT", &error))
        return FailFromServer(what, error);
    return true;
}

bool CTeamLibrary::Pull(const QString& name, QByteArray* fileBytes, TLibraryCatalog* about)
{
    m_failure = ELibraryFailure::None;
    QString error;
    const CPgResult rows = m_db->Exec("SELECT file, source_file FROM quandrel.catalogs WHERE name = $1",
                                      CPgParams().Text(name), &error, true);
    if (rows.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot pull %1").arg(name), error);
    if (rows.Rows() != 1)
        return Fail(QStringLiteral("the team library holds no catalog \"%1\"").arg(name), ELibraryFailure::NotFound);
    *fileBytes = rows.Bytes(0, 0);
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
    const CPgResult rows = m_db->Exec("SELECT name, source_file, encode(sha256, 'hex'), published_by, "
                                      "floor(extract(epoch FROM published_at) * 1000)::bigint, records, file_bytes "
                                      "FROM quandrel.catalogs ORDER BY name COLLATE \"C\"",
                                      &error);
    if (rows.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot list the team library"), error);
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
    if (!m_db->Command("LOCK TABLE quandrel.catalogs IN SHARE ROW EXCLUSIVE MODE", &error))
        return FailFromServer(what, error);
    const CPgResult old = m_db->Exec("DELETE FROM quandrel.catalogs WHERE name = $1 RETURNING record_table",
                                     CPgParams().Text(name), &error);
    if (old.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    if (old.Rows() != 1) {
        m_db->Command("ROLLBACK", &error);
        return Fail(QStringLiteral("the team library holds no catalog \"%1\"").arg(name), ELibraryFailure::NotFound);
    }
    if (!m_db->Command(("DROP TABLE " + RecordTable(old.Int(0, 0)) + ", " + FoldedTable(old.Int(0, 0))).constData(), &error) ||
        !m_db->Command("COMMIT", &error))
        return FailFromServer(what, error);
    return true;
}

bool CTeamLibrary::SearchCatalog(const QString& name, qint64 table, const TSearchQuery& query,
                                 const CSearchMatcher& matcher, const CHitSink& sink, const std::atomic<bool>* cancel,
                                 bool* tableGone)
{
    QString error;
    *tableGone = false;
    // The table is read in one transaction: once it is opened, a publish replacing it waits until
    // this search is through.
    // All of a catalog's hits are read, so the plan for the whole result is the one to take (a
    // cursor would otherwise favour its first rows: a scan of the table in id order for a common
    // term, instead of the trigram index and a sort).
    if (!m_db->Command("BEGIN READ ONLY; SET LOCAL cursor_tuple_fraction = 1", &error))
        return FailFromServer(QStringLiteral("cannot search %1").arg(name), error);
    CPgRecordSource source(*m_db, table);
    const bool ok = SearchRecordSource(source, query, matcher,
                                       [&](qint64 record, TSearchHit&& hit) { return sink(name, record, std::move(hit)); },
                                       cancel, &error);
    if (!ok && m_db->State() == "42P01") {
        *tableGone = true;  // published again or dropped since the list was read
        m_db->Command("ROLLBACK", &error);
        return false;
    }
    const QString searchError = error;
    const QByteArray state = m_db->State();
    m_db->Command("ROLLBACK", &error);
    if (!ok) {
        if (state == "42P01")
            *tableGone = true;
        if (!state.isEmpty())
            return Fail(QStringLiteral("cannot search %1: %2").arg(name, searchError),
                        state == "42501" ? ELibraryFailure::Denied : ELibraryFailure::Other);
        m_error = searchError;  // stopped, cancelled, or the matcher's own reason
        m_failure = searchError.isEmpty() ? ELibraryFailure::None : ELibraryFailure::Other;
    }
    return ok;
}

bool CTeamLibrary::Search(const TSearchQuery& query, const CSearchMatcher& matcher, const QStringList& catalogs,
                          const CHitSink& sink, const std::atomic<bool>* cancel)
{
    m_failure = ELibraryFailure::None;
    m_error.clear();
    QString error;
    const CPgResult rows = m_db->Exec("SELECT name, record_table FROM quandrel.catalogs ORDER BY name COLLATE \"C\"", &error);
    if (rows.Status() != PGRES_TUPLES_OK)
        return FailFromServer(QStringLiteral("cannot search the team library"), error);
    for (int row = 0; row < rows.Rows(); ++row) {
        const QString name = rows.Text(row, 0);
        if (!catalogs.isEmpty() && !catalogs.contains(name))
            continue;
        qint64 table = rows.Int(row, 1);
        for (int attempt = 0;; ++attempt) {
            bool gone = false;
            if (SearchCatalog(name, table, query, matcher, sink, cancel, &gone))
                break;
            if (!gone || attempt >= 100)
                return false;
            // Read which table holds the catalog now; none when it was dropped.
            const CPgResult now = m_db->Exec("SELECT record_table FROM quandrel.catalogs WHERE name = $1",
                                             CPgParams().Text(name), &error);
            if (now.Status() != PGRES_TUPLES_OK)
                return FailFromServer(QStringLiteral("cannot search the team library"), error);
            if (now.Rows() == 0)
                break;
            table = now.Int(0, 0);
        }
    }
    return true;
}
