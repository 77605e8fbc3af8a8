#include "index/team_library.h"

#include "index/catalog_index.h"
#include "index/pg_connection.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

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

// The records of one catalog's table, read in a transaction the caller holds open.
class CPgRecordSource : public CRecordSource {
public:
    CPgRecordSource(CPgConnection& db, qint64 table) : m_db(db), m_table(RecordTable(table)) {}

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        QByteArray sql = "DECLARE hits NO SCROLL CURSOR FOR SELECT " + Columns() + " FROM " + m_table +
                         " WHERE level >= 2";
        CPgParams params;
        int n = 0;
        const auto next = [&n] { return QByteArray::number(++n); };
        if (!foldedLiteral.isEmpty() && !foldedLiteral.contains(QChar(0))) {
            if (HasTrigram(foldedLiteral)) {
                // Through the trigram index; LIKE's own characters in the literal are escaped.
                QString like = foldedLiteral;
                like.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                    .replace(QLatin1Char('%'), QLatin1String("\\%"))
                    .replace(QLatin1Char('_'), QLatin1String("\\_"));
                sql += " AND folded LIKE $" + next();
                params.Text(QLatin1Char('%') + like + QLatin1Char('%'));
            } else {
                // Short terms: a scan of the table, which strpos cannot hand to the trigram index.
                sql += " AND strpos(folded, $" + next() + ") > 0";
                params.Text(foldedLiteral);
            }
        }
        if (query.nKind == SEARCH_KIND_FILES)
            sql += " AND kind = 0";
        else if (query.nKind == SEARCH_KIND_FOLDERS)
            sql += " AND kind = 1";
        if (query.minSize) {
            sql += " AND size >= $" + next();
            params.Int(*query.minSize);
        }
        if (query.maxSize) {
            sql += " AND size <= $" + next();
            params.Int(*query.maxSize);
        }
        if (query.timeFrom) {
            sql += " AND time >= $" + next();
            params.Int(*query.timeFrom);
        }
        if (query.timeTo) {
            sql += " AND time <= $" + next();
            params.Int(*query.timeTo);
        }
        sql += " ORDER BY id";
        if (!m_db.Command(sql.constData(), params, error))
            return false;
        for (;;) {
            const CPgResult rows = m_db.Exec("FETCH FORWARD 4096 FROM hits", error);
            if (rows.Status() != PGRES_TUPLES_OK)
                return false;
            TRecord record;
            for (int row = 0; row < rows.Rows(); ++row) {
                Read(rows, row, &record);
                if (!sink(record))
                    return m_db.Command("CLOSE hits", error);
            }
            if (rows.Rows() < kFetchRows)
                return m_db.Command("CLOSE hits", error);
        }
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override
    {
        if (!m_prepared) {
            const QByteArray sql = "SELECT " + Columns() + " FROM " + m_table + " WHERE id = $1";
            CPgResult prepared(PQprepare(m_db.Get(), "lookup", sql.constData(), 1, nullptr));
            if (prepared.Status() != PGRES_COMMAND_OK) {
                *error = QString::fromUtf8(PQerrorMessage(m_db.Get())).trimmed();
                return false;
            }
            m_prepared = true;
        }
        const QByteArray value = QByteArray::number(id);
        const char* values[] = {value.constData()};
        const CPgResult rows(PQexecPrepared(m_db.Get(), "lookup", 1, values, nullptr, nullptr, 0));
        if (rows.Status() != PGRES_TUPLES_OK) {
            *error = QString::fromUtf8(PQerrorMessage(m_db.Get())).trimmed();
            return false;
        }
        if (rows.Rows() != 1) {
            *error = QStringLiteral("record %1 is missing").arg(id);
            return false;
        }
        Read(rows, 0, record);
        return true;
    }

    int MinimumLiteral() const override { return 1; }

    // The prepared lookup ends with the transaction's connection use; the caller deallocates it.
    bool Prepared() const { return m_prepared; }

private:
    static QByteArray Columns() { return "id, owner, parent, level, kind, size, time, name, name16"; }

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
            QString wide(qsizetype(length / 2), Qt::Uninitialized);
            for (size_t i = 0; i + 1 < length; i += 2)
                wide[qsizetype(i / 2)] = QChar(char16_t(units[i] | (units[i + 1] << 8)));
            PQfreemem(units);
            record->item.name = CItemName::FromUtf16(reinterpret_cast<const char16_t*>(wide.utf16()), wide.size());
        }
    }

    CPgConnection& m_db;
    QByteArray m_table;
    bool m_prepared = false;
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
    if (!m_db->Command("SET LOCAL search_path = quandrel, public; SET LOCAL maintenance_work_mem = '256MB'", &error))
        return FailFromServer(what, error);
    const CPgResult number = m_db->Exec("SELECT nextval('quandrel.record_tables')", &error);
    if (number.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    const qint64 tableNumber = number.Int(0, 0);
    const QByteArray table = RecordTable(tableNumber);
    if (!m_db->Command(("CREATE TABLE " + table +
                        "(id bigint NOT NULL, owner bigint NOT NULL, parent bigint NOT NULL, level integer NOT NULL,"
                        " kind integer NOT NULL, size bigint NOT NULL, time bigint NOT NULL, name text, name16 bytea,"
                        " folded text NOT NULL)")
                           .constData(),
                       &error) ||
        !m_db->CopyBegin(("COPY " + table + " FROM STDIN").constData(), &error))
        return FailFromServer(what, error);

    // The rows as the SQLite index holds them: owner and parent as the search's walk finds them.
    struct TFolder {
        qint32 level;
        qint64 id;
    };
    std::vector<TFolder> folders;
    qint64 catalog = 0, disk = 0, id = 0;
    QByteArray chunk;
    chunk.reserve(kCopyChunkBytes + 4096);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        if (item.level == 0) {
            catalog = id;
            disk = 0;
            folders.clear();
        } else if (item.level == 1) {
            owner = catalog;
            disk = id;
            folders.clear();
        } else if (item.level >= 2) {
            while (!folders.empty() && folders.back().level >= item.level)
                folders.pop_back();
            parent = folders.empty() ? 0 : folders.back().id;
            owner = disk ? disk : catalog;
            if (item.kind == ITEM_FOLDER)
                folders.push_back(TFolder{item.level, id});
        }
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
        AppendCopyText(chunk, folded.toUtf8());
        chunk += '\n';
        if (chunk.size() >= kCopyChunkBytes) {
            if (!m_db->CopyPut(chunk, &error))
                return FailFromServer(what, error);
            chunk.clear();
        }
    }
    if ((!chunk.isEmpty() && !m_db->CopyPut(chunk, &error)) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    const QByteArray sha256 = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
    if (!m_db->Command(("ALTER TABLE " + table + " ADD PRIMARY KEY (id)").constData(), &error) ||
        !m_db->Command(("CREATE INDEX ON " + table + " USING gin (folded gin_trgm_ops)").constData(), &error) ||
        !m_db->Command(("ALTER TABLE " + table + " OWNER TO " PUBLISHERS).constData(), &error) ||
        !m_db->Command(("GRANT SELECT ON " + table + " TO " READERS).constData(), &error) ||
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
    if (old.Rows() == 1 && !m_db->Command(("DROP TABLE " + RecordTable(old.Int(0, 0))).constData(), &error))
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
    if (!m_db->Command(("DROP TABLE " + RecordTable(old.Int(0, 0))).constData(), &error) ||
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
    if (!m_db->Command("BEGIN READ ONLY", &error))
        return FailFromServer(QStringLiteral("cannot search %1").arg(name), error);
    bool ok;
    bool prepared;
    {
        CPgRecordSource source(*m_db, table);
        ok = SearchRecordSource(source, query, matcher,
                                [&](qint64 record, TSearchHit&& hit) { return sink(name, record, std::move(hit)); },
                                cancel, &error);
        prepared = source.Prepared();
    }
    if (!ok && m_db->State() == "42P01") {
        *tableGone = true;  // published again or dropped since the list was read
        m_db->Command("ROLLBACK", &error);
        return false;
    }
    const QString searchError = error;
    const QByteArray state = m_db->State();
    m_db->Command("ROLLBACK", &error);
    if (prepared)
        m_db->Command("DEALLOCATE lookup", &error);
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
