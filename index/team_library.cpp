#include "index/team_library.h"

#include "index/catalog_index.h"
#include "index/folded_names.h"
#include "index/pg_connection.h"
#include "index/index_file.h"
#include "index/record_chunks.h"
#include "index/record_walk.h"
#include "index/side_thread.h"
#include "index/trigrams.h"
#include "model/catalog_file.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// The group roles of the library (fixed names, never made from input).
#define READERS "quandrel_readers"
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

// The tables of a published catalog: the one value ever written into SQL is their number, which
// the database handed out.
//   records_N: the records packed as the SQLite index packs them, kRecordChunk to a row, each row
//   with the folders, disks and catalog its records' paths need from rows before it (its path
//   column, AppendPathRecord), so that a hit's row is all a search reads for it;
//   folded_N: the folded names in rows of kFoldedRows records, for single code points
//   (rows small enough to stay in the table's own pages, which the server scans fastest);
//   trigrams_N: a list of record ids for every trigram of the folded names (a name of two code
//   points counts as them and an end mark), so that a pair of code points is looked for in the
//   lists of the trigrams that begin or end with it.
QByteArray RecordTable(qint64 number)
{
    return "quandrel.records_" + QByteArray::number(number);
}

QByteArray FoldedTable(qint64 number)
{
    return "quandrel.folded_" + QByteArray::number(number);
}

QByteArray TrigramTable(qint64 number)
{
    return "quandrel.trigrams_" + QByteArray::number(number);
}

// Records per row of a catalog's folded names.
constexpr qint64 kFoldedRows = 128;

// Every table of a catalog, to lock or drop them together (in this order).
QByteArray CatalogTables(qint64 number)
{
    return RecordTable(number) + ", " + FoldedTable(number) + ", " + TrigramTable(number);
}

// Rows in COPY's binary format, sent to the server a megabyte at a time.
class CBinaryCopy {
public:
    CBinaryCopy(CPgConnection& db) : m_db(db) { m_data.append("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19); }

    void Row(quint16 fields) { Put16(fields); }
    void Int64(qint64 value)
    {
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
        Put32(quint32(size));
        m_data.append(static_cast<const char*>(data), qsizetype(size));
    }
    // Sends what is gathered once it is big enough (always with `last`, the end mark added).
    bool Flush(QString* error, bool last = false)
    {
        if (last)
            Put16(0xFFFF);
        if (!last && m_data.size() < (1 << 20))
            return true;
        const bool ok = m_db.CopyPut(m_data, error);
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
    CPgConnection& m_db;
    QByteArray m_data;
};

// The folded names of a catalog's records one after the other (catalogs and disks as empty
// names), as the SQLite index folds them, and where each one starts.
struct TFoldedList {
    QByteArray text;
    std::vector<quint32> starts;  // starts[i] for record i + 1; one more marks the end

    explicit TFoldedList(const CItemList& list)
    {
        starts.reserve(size_t(list.GetCount()) + 1);
        starts.push_back(0);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const TItem& item = list.GetNext(pos);
            if (item.level >= 2)
                AppendFoldedName(item.name, &text, true);  // text to the server: no NUL
            starts.push_back(quint32(text.size()));
        }
    }
};

quint64 BigEndian64(const char* bytes)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

quint32 BigEndian32(const char* bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The code points of folded UTF-8 text, up to `most`.
std::vector<quint32> Points(const char* utf8, size_t length, size_t most)
{
    std::vector<quint32> points;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    for (size_t at = 0; at < length && points.size() < most;)
        points.push_back(TrigramCodePoint(text, length, &at));
    return points;
}

// The records of a row's `path` column: for each, its id (8 bytes) and its length (4 bytes, both
// little-endian), then the record as a chunk of one.
void AppendPathRecord(qint64 id, const std::vector<unsigned char>& chunk, std::vector<unsigned char>* path)
{
    unsigned char head[12];
    qToLittleEndian<qint64>(id, head);
    qToLittleEndian<quint32>(quint32(chunk.size()), head + 8);
    path->insert(path->end(), head, head + sizeof head);
    path->insert(path->end(), chunk.begin(), chunk.end());
}

// A code point no text holds (0x1FFFFF, past the last one), in the form the trigram keys read: a
// name of two code points is listed under the trigram of them and this mark.
const char* const kEndMark = "\xF7\xBF\xBF\xBF";
// A trigram key's last two code points.
constexpr qint64 kPairMask = (qint64(1) << 42) - 1;

// The statement that reads the trigram lists of `literal` in the catalog's table `table`: the
// rarest list and those not much longer (at most four; reading a list costs about as much as
// looking at the records it would rule out), as (count, ids) rows from the rarest on, the ids
// null for the others. *keys counts the literal's trigrams (a catalog without one of them has no
// row for it).
TPgStatement TrigramStatement(qint64 table, const QByteArray& literal, size_t* keys)
{
    std::vector<quint64> list;
    TrigramKeys(literal.constData(), size_t(literal.size()), &list);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    *keys = list.size();
    QByteArray array = "{";
    for (const quint64 key : list)
        array += (array.size() > 1 ? "," : "") + QByteArray::number(key);
    array += '}';
    return {"quandrel_trigrams_" + QByteArray::number(table),
            "SELECT count, CASE WHEN row_number() OVER (ORDER BY count, key) <= 4 AND count <= 4 * min(count) OVER () "
            "THEN ids END FROM " + TrigramTable(table) + " WHERE key = ANY($1::bigint[]) ORDER BY count, key",
            CPgParams().Text(array), true};
}

// Chunks read per round trip at most, when many candidates are read in list order.
constexpr size_t kChunksPerRead = 512;

// The records of one catalog's tables, read in a transaction the caller holds open. `trigramRows`
// answers TrigramStatement when it came beforehand; `rider`, when not null, goes with the first
// statement in the same round trip (the next catalog's trigram lists), its answer kept for
// RiderResult.
class CPgRecordSource : public CRecordSource {
public:
    CPgRecordSource(CPgConnection& db, qint64 table, CPgResult trigramRows, const TPgStatement* rider)
        : m_db(db), m_number(QByteArray::number(table)), m_trigramRows(std::move(trigramRows)),
          m_records(RecordTable(table)), m_folded(FoldedTable(table)), m_trigrams(TrigramTable(table)), m_rider(rider)
    {
    }

    const CPgResult& RiderResult() const { return m_riderResult; }

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        // Folded names hold no NUL (the server's text cannot): a literal with one reads all.
        if (foldedLiteral.isEmpty() || foldedLiteral.contains(QChar(0)))
            return All(query, sink, error);
        std::vector<qint64> ids;
        const QByteArray literal = foldedLiteral.toUtf8();
        const qsizetype points = CodePointCount(foldedLiteral);
        if (points >= 3 ? !TrigramCandidates(literal, &ids, error)
                        : points == 2 ? !PairCandidates(literal, &ids, error) : !ShortCandidates(literal, &ids, error))
            return false;
        return ReadRecords(query, ids, sink, error);
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override
    {
        const qint64 first = RecordChunkFirst(id);
        auto found = m_chunks.find(first);
        if (found == m_chunks.end()) {
            const auto path = m_pathRecords.find(id);
            if (path != m_pathRecords.end() && path->second.Read(id, record))
                return true;
            if (!ReadRows(std::vector<qint64>{first}, error))
                return false;
            found = m_chunks.find(first);
        }
        if (found == m_chunks.end() || !found->second.Read(id, record)) {
            *error = QStringLiteral("record %1 is missing or damaged").arg(id);
            return false;
        }
        return true;
    }

    int MinimumLiteral() const override { return 1; }

private:
    // A statement of the search, prepared on the connection as `kind` and the table's number
    // (unnamed when `kind` is null); the first one takes the rider along.
    CPgResult Run(const char* kind, const QByteArray& sql, const CPgParams& params, QString* error)
    {
        std::vector<TPgStatement> statements{{kind ? kind + m_number : QByteArray(), sql, params, true}};
        if (m_rider)
            statements.push_back(*m_rider);
        std::vector<CPgResult> results;
        const bool ok = m_db.Pipeline(statements, &results, error);
        if (m_rider && ok)
            m_riderResult = results[1];
        m_rider = nullptr;
        return ok ? results[0] : CPgResult(PQmakeEmptyPGresult(m_db.Get(), PGRES_FATAL_ERROR));
    }

    // Every record passing the query's filters, in list order, through a cursor.
    bool All(const TSearchQuery& query, const CRecordSink& sink, QString* error)
    {
        // A cursor of the catalog's own name: the search's transaction holds one for each.
        const QByteArray cursor = "quandrel_every_" + m_number;
        if (Run(nullptr, "DECLARE " + cursor + " NO SCROLL BINARY CURSOR FOR SELECT first, data, path FROM " + m_records +
                             " ORDER BY first",
                CPgParams(), error)
                .Status() == PGRES_FATAL_ERROR)
            return false;
        TRecord record;
        for (;;) {
            const CPgResult rows = m_db.Exec("FETCH FORWARD 64 FROM " + cursor, CPgParams(), error, true);
            if (rows.Status() != PGRES_TUPLES_OK)
                return false;
            Forget();  // each row carries what its records' paths need
            std::vector<qint64> firsts;
            for (int row = 0; row < rows.Rows(); ++row) {
                if (!Assign(rows, row, error))
                    return false;
                firsts.push_back(qint64(BigEndian64(PQgetvalue(rows.Get(), row, 0))));
            }
            for (const qint64 first : firsts) {
                const CRecordChunk& chunk = m_chunks[first];
                for (qint64 id = first; id < first + chunk.Count(); ++id) {
                    if (!chunk.Read(id, &record)) {
                        *error = QStringLiteral("record %1 is missing or damaged").arg(id);
                        return false;
                    }
                    if (RecordPassesFilters(query, record.item) && !sink(record))
                        return true;  // the transaction's end closes the cursor
                }
            }
            if (rows.Rows() < 64)
                return true;
        }
    }

    // The records whose folded names hold `literal`, from the rows of folded names that hold it.
    bool ShortCandidates(const QByteArray& literal, std::vector<qint64>* ids, QString* error)
    {
        const CPgResult rows = Run("quandrel_short_", "SELECT first, offsets, names FROM " + m_folded +
                                       " WHERE strpos(names, $1) > 0 ORDER BY first",
                                   CPgParams().Text(literal), error);
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        const std::string_view needle(literal.constData(), size_t(literal.size()));
        std::vector<quint32> offsets;
        for (int row = 0; row < rows.Rows(); ++row) {
            const qint64 first = qint64(BigEndian64(PQgetvalue(rows.Get(), row, 0)));
            const size_t count = size_t(PQgetlength(rows.Get(), row, 1)) / sizeof(quint32);
            if (count < 2)
                continue;
            offsets.resize(count);
            std::memcpy(offsets.data(), PQgetvalue(rows.Get(), row, 1), count * sizeof(quint32));
            const std::string_view text(PQgetvalue(rows.Get(), row, 2),
                                        std::min<size_t>(size_t(PQgetlength(rows.Get(), row, 2)), offsets.back()));
            FindInFoldedNames(text, offsets, first, needle, ids);
        }
        return true;
    }

    // The records in the lists of the literal's rarest trigrams (every record whose name holds
    // the literal is in all of them): the server picks the lists, the program intersects them.
    // The records whose folded names may hold a pair of code points: those of the trigrams that
    // begin or end with it (a key range, which holds the names of just the pair too, and the index
    // on the keys' last two code points).
    bool PairCandidates(const QByteArray& literal, std::vector<qint64>* ids, QString* error)
    {
        const std::vector<quint32> pair = Points(literal.constData(), size_t(literal.size()), 3);
        if (pair.size() != 2)
            return ShortCandidates(literal, ids, error);
        const qint64 first = (qint64(pair[0]) << 42) | (qint64(pair[1]) << 21);
        const CPgResult rows = Run("quandrel_pair_", "SELECT ids FROM " + m_trigrams +
                                       " WHERE key BETWEEN $1 AND $2 OR (key & " + QByteArray::number(kPairMask) +
                                       ") = $3",
                                   CPgParams().Int(first).Int(first | 0x1FFFFF).Int(first >> 21), error);
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            if (!DecodeTrigramList(reinterpret_cast<const unsigned char*>(PQgetvalue(rows.Get(), row, 0)),
                                   size_t(PQgetlength(rows.Get(), row, 0)), std::numeric_limits<qint64>::max(), ids)) {
                *error = QStringLiteral("the trigram lists of %1 are damaged").arg(QString::fromLatin1(m_records));
                return false;
            }
        }
        std::sort(ids->begin(), ids->end());
        ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        return true;
    }

    bool TrigramCandidates(const QByteArray& literal, std::vector<qint64>* ids, QString* error)
    {
        size_t keys = 0;
        CPgResult rows = m_trigramRows;
        if (!rows) {
            const TPgStatement statement = TrigramStatement(m_number.toLongLong(), literal, &keys);
            rows = Run("quandrel_trigrams_", statement.sql, statement.params, error);
        } else {
            TrigramStatement(m_number.toLongLong(), literal, &keys);
        }
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        if (size_t(rows.Rows()) < keys)
            return true;  // no name holds one of the trigrams
        std::vector<qint64> next, both;
        for (int row = 0; row < rows.Rows() && !rows.IsNull(row, 1); ++row) {
            const qint64 count = BigEndian32(PQgetvalue(rows.Get(), row, 0));
            std::vector<qint64>& into = row == 0 ? *ids : next;
            into.clear();
            if (!DecodeTrigramList(reinterpret_cast<const unsigned char*>(PQgetvalue(rows.Get(), row, 1)),
                                   size_t(PQgetlength(rows.Get(), row, 1)), std::numeric_limits<qint64>::max(), &into) ||
                qint64(into.size()) != count) {
                *error = QStringLiteral("the trigram lists of %1 are damaged").arg(QString::fromLatin1(m_records));
                return false;
            }
            if (row > 0) {
                both.clear();
                std::set_intersection(ids->begin(), ids->end(), next.begin(), next.end(), std::back_inserter(both));
                ids->swap(both);
            }
        }
        return true;
    }

    // The records `ids` (ascending) that pass the filters: their chunks read in batches that
    // grow (the first hits come soon), each batch with the chunks of its paths in one statement.
    bool ReadRecords(const TSearchQuery& query, const std::vector<qint64>& ids, const CRecordSink& sink, QString* error)
    {
        // Few chunks in all come in one statement.
        size_t chunks = 0;
        for (size_t i = 0; i < ids.size() && chunks <= kChunksPerRead / 2; ++i)
            chunks += i == 0 || RecordChunkFirst(ids[i]) != RecordChunkFirst(ids[i - 1]) ? 1 : 0;
        size_t batch = chunks <= kChunksPerRead / 2 ? chunks : 64;
        TRecord record;
        for (size_t at = 0; at < ids.size();) {
            std::vector<qint64> firsts;
            size_t end = at;
            for (; end < ids.size(); ++end) {
                const qint64 first = RecordChunkFirst(ids[end]);
                if (firsts.empty() || firsts.back() != first) {
                    if (firsts.size() == batch)
                        break;
                    firsts.push_back(first);
                }
            }
            batch = std::min(batch * 4, kChunksPerRead);
            std::vector<qint64> wanted;
            for (const qint64 first : firsts) {
                if (m_chunks.find(first) == m_chunks.end())
                    wanted.push_back(first);
            }
            if (!wanted.empty() && !ReadRows(wanted, error))
                return false;
            for (size_t i = at; i < end; ++i) {
                if (!Lookup(ids[i], &record, error))
                    return false;
                if (RecordPassesFilters(query, record.item) && !sink(record))
                    return true;
            }
            at = end;
            if (m_chunks.size() > 8192)  // keeps the memory bounded; the next batch reads again
                Forget();
        }
        return true;
    }

    // Reads the rows whose first records are `firsts`: their chunks and the records their paths
    // need from earlier rows.
    bool ReadRows(const std::vector<qint64>& firsts, QString* error)
    {
        const CPgResult rows = Run("quandrel_rows_", "SELECT first, data, path FROM " + m_records + " WHERE first = ANY($1::bigint[])",
                                   CPgParams().Text(IdArray(firsts)), error);
        if (rows.Status() != PGRES_TUPLES_OK)
            return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            if (!Assign(rows, row, error))
                return false;
        }
        return true;
    }

    void Forget()
    {
        m_chunks.clear();
        m_pathRecords.clear();
    }

    static QByteArray IdArray(const std::vector<qint64>& ids)
    {
        QByteArray array = "{";
        for (const qint64 id : ids)
            array += (array.size() > 1 ? "," : "") + QByteArray::number(id);
        return array + '}';
    }

    // Takes in row `row` of (first, data, path): its chunk, and its path's records not at hand.
    bool Assign(const CPgResult& rows, int row, QString* error)
    {
        const qint64 first = qint64(BigEndian64(PQgetvalue(rows.Get(), row, 0)));
        const auto* data = reinterpret_cast<const unsigned char*>(PQgetvalue(rows.Get(), row, 1));
        CRecordChunk chunk;
        bool ok = chunk.Assign(first, std::vector<unsigned char>(data, data + PQgetlength(rows.Get(), row, 1)));
        const auto* at = reinterpret_cast<const unsigned char*>(PQgetvalue(rows.Get(), row, 2));
        const auto* end = at + PQgetlength(rows.Get(), row, 2);
        while (ok && at != end) {
            if (end - at < 12 || qFromLittleEndian<quint32>(at + 8) > size_t(end - at) - 12) {
                ok = false;
                break;
            }
            const size_t size = qFromLittleEndian<quint32>(at + 8);
            const qint64 id = qFromLittleEndian<qint64>(at);
            if (m_pathRecords.count(id) == 0) {
                CRecordChunk record;
                ok = record.Assign(id, std::vector<unsigned char>(at + 12, at + 12 + size));
                m_pathRecords.emplace(id, std::move(record));
            }
            at += 12 + size;
        }
        if (!ok) {
            *error = QStringLiteral("the records from %1 on are damaged").arg(first);
            return false;
        }
        m_chunks[first] = std::move(chunk);
        return true;
    }

    CPgConnection& m_db;
    QByteArray m_number;
    CPgResult m_trigramRows;  // the answer to TrigramStatement, when it came beforehand
    QByteArray m_records, m_folded, m_trigrams;
    const TPgStatement* m_rider;
    CPgResult m_riderResult;
    std::unordered_map<qint64, CRecordChunk> m_chunks;       // by first id
    std::unordered_map<qint64, CRecordChunk> m_pathRecords;  // the rows' path records, by id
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
    if (found == 0 || found >= kLastTablesChange)
        return true;
    // Catalogs of an older layout published again in this one, from their stored files.
    std::vector<TLibraryCatalog> catalogs;
    if (!List(&catalogs))
        return false;
    for (const TLibraryCatalog& catalog : catalogs) {
        QByteArray bytes;
        TLibraryCatalog about;
        CItemList list;
        if (!Pull(catalog.name, &bytes, &about))
            return false;
        ReadCatalogBytes(list, bytes);  // a damaged file was accepted when it was published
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
    if (!m_db->Command("SET LOCAL search_path = quandrel, public", &error))
        return FailFromServer(what, error);
    const CPgResult number = m_db->Exec("SELECT nextval('quandrel.record_tables')", &error);
    if (number.Status() != PGRES_TUPLES_OK)
        return FailFromServer(what, error);
    const qint64 tableNumber = number.Int(0, 0);
    const QByteArray records = RecordTable(tableNumber), folded = FoldedTable(tableNumber),
                     trigrams = TrigramTable(tableNumber);

    // The names folded first, so that the trigram lists' thread can start at once; this one
    // meanwhile sends the records.
    const TFoldedList names(list);
    CTrigramLists lists;
    const auto makeLists = [&] {
        QByteArray pair;
        for (size_t i = 0; i + 1 < names.starts.size(); ++i) {
            const char* name = names.text.constData() + names.starts[i];
            const size_t length = names.starts[i + 1] - names.starts[i];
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
    CRecordWalk walk;
    CRecordChunkWriter chunk, single;
    std::vector<qint64> upOf(size_t(list.GetCount()) + 1, 0);  // a record's folder, else its owner
    // The folders, disks and catalogs as chunks of one record, for the paths of later rows.
    std::unordered_map<qint64, std::vector<unsigned char>> containers;
    std::vector<unsigned char> path;
    std::unordered_set<qint64> seen;
    // The records a record's path needs from before the chunk.
    const auto addPath = [&](qint64 first, qint64 up) {
        while (up != 0 && seen.insert(up).second) {
            if (up < first)
                AppendPathRecord(up, containers[up], &path);
            up = upOf[size_t(up)];
        }
    };
    const auto flushChunk = [&] {
        if (chunk.Empty())
            return true;
        const qint64 first = chunk.First();
        const std::vector<unsigned char>& bytes = chunk.Take();
        copy.Row(3);
        copy.Int64(first);
        copy.Bytes(bytes.data(), bytes.size());
        copy.Bytes(path.data(), path.size());
        path.clear();
        seen.clear();
        return copy.Flush(&error);
    };
    qint64 id = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        ++id;
        qint64 owner = 0, parent = 0;
        walk.Step(id, item, &owner, &parent);
        upOf[size_t(id)] = parent != 0 ? parent : owner;
        const qint64 first = chunk.Empty() ? id : chunk.First();
        addPath(first, parent);
        addPath(first, owner);
        const CRecordSource::TRecord record{id, owner, parent, item};
        if (item.level < 2 || item.kind == ITEM_FOLDER) {
            single.Add(record);
            containers[id] = single.Take();
        }
        chunk.Add(record);
        if (chunk.Full() && !flushChunk())
            return FailFromServer(what, error);
    }
    if (!flushChunk() || !copy.Flush(&error, true) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    // The folded names in ranges, each with where its names start (the last offset is the end).
    if (!m_db->CopyBegin(("COPY " + folded + " FROM STDIN WITH (FORMAT binary, FREEZE)").constData(), &error))
        return FailFromServer(what, error);
    CBinaryCopy foldedCopy(*m_db);
    std::vector<quint32> offsets;
    const qint64 total = qint64(names.starts.size()) - 1;
    for (qint64 first = 1; first <= total; first += kFoldedRows) {
        const qint64 end = std::min(total + 1, first + kFoldedRows);
        const quint32 base = names.starts[size_t(first - 1)];
        offsets.clear();
        for (qint64 i = first; i <= end; ++i)
            offsets.push_back(names.starts[size_t(i - 1)] - base);
        foldedCopy.Row(3);
        foldedCopy.Int64(first);
        foldedCopy.Bytes(offsets.data(), offsets.size() * sizeof(quint32));
        foldedCopy.Bytes(names.text.constData() + base, offsets.back());
        if (!foldedCopy.Flush(&error))
            return FailFromServer(what, error);
    }
    if (!foldedCopy.Flush(&error, true) || !m_db->CopyEnd(&error))
        return FailFromServer(what, error);

    listsThread.Wait();
    if (!m_db->CopyBegin(("COPY " + trigrams + " FROM STDIN WITH (FORMAT binary, FREEZE)").constData(), &error))
        return FailFromServer(what, error);
    CBinaryCopy trigramCopy(*m_db);
    std::vector<unsigned char> gaps;
    for (const CTrigramLists::TList* trigram : lists.Sorted()) {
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

    if (!m_db->Command(("CREATE INDEX ON " + trigrams + " ((key & " + QByteArray::number(kPairMask) + "))").constData(),
                       &error))
        return FailFromServer(what, error);
    const QByteArray sha256 = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
    const QByteArray all = records + ", " + folded + ", " + trigrams;
    if (!m_db->Command(("ALTER TABLE " + records + " OWNER TO " PUBLISHERS "; ALTER TABLE " + folded + " OWNER TO " PUBLISHERS
                        "; ALTER TABLE " + trigrams + " OWNER TO " PUBLISHERS).constData(), &error) ||
        !m_db->Command(("GRANT SELECT ON " + all + " TO " READERS).constData(), &error) ||
        !m_db->Command(("ANALYZE " + records + ", " + trigrams).constData(), &error) ||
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
        !m_db->Command(("DROP TABLE IF EXISTS " + CatalogTables(old.Int(0, 0))).constData(), &error))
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
    if (!m_db->Command(("DROP TABLE IF EXISTS " + CatalogTables(old.Int(0, 0))).constData(), &error) ||
        !m_db->Command("COMMIT", &error))
        return FailFromServer(what, error);
    return true;
}

bool CTeamLibrary::SearchCatalog(const QString& name, qint64 table, CPgResult* trigramRows, const TPgStatement* rider,
                                 const TSearchQuery& query, const CSearchMatcher& matcher, const CHitSink& sink,
                                 const std::atomic<bool>* cancel)
{
    QString error;
    CPgRecordSource source(*m_db, table, std::move(*trigramRows), rider);
    const bool ok = SearchRecordSource(source, query, matcher,
                                       [&](qint64 record, TSearchHit&& hit) { return sink(name, record, std::move(hit)); },
                                       cancel, &error);
    *trigramRows = source.RiderResult();
    if (ok)
        return true;
    const QByteArray state = m_db->State();
    if (!state.isEmpty())
        return Fail(QStringLiteral("cannot search %1: %2").arg(name, error),
                    state == "42501" ? ELibraryFailure::Denied : ELibraryFailure::Other);
    m_error = error;  // stopped, cancelled, or the matcher's own reason
    m_failure = error.isEmpty() ? ELibraryFailure::None : ELibraryFailure::Other;
    return false;
}

bool CTeamLibrary::Search(const TSearchQuery& query, const CSearchMatcher& matcher, const QStringList& catalogs,
                          const CHitSink& sink, const std::atomic<bool>* cancel)
{
    m_failure = ELibraryFailure::None;
    m_error.clear();
    // The search reads in one transaction: once it has locked the catalogs' tables, a publish
    // replacing one of them waits until the search is through.
    struct TEnd {
        CPgConnection& db;
        ~TEnd()
        {
            QString ignored;
            if (PQtransactionStatus(db.Get()) != PQTRANS_IDLE)
                db.Command("ROLLBACK", &ignored);
        }
    } end{*m_db};
    // The term the trigram lists narrow, as the search will take it.
    const QString literal = matcher.IsValid() ? SearchLiteral(query, 1) : QString();
    const QByteArray literalUtf8 = literal.toUtf8();
    const bool trigrams = !literal.isEmpty() && !literal.contains(QChar(0)) && CodePointCount(literal) >= 3;
    QString error;
    std::vector<std::pair<QString, qint64>> selected;
    std::vector<CPgResult> results;
    for (int attempt = 0;; ++attempt) {
        const CPgResult rows =
            m_db->Exec("SELECT name, record_table FROM quandrel.catalogs ORDER BY name COLLATE \"C\"", &error);
        if (rows.Status() != PGRES_TUPLES_OK)
            return FailFromServer(QStringLiteral("cannot search the team library"), error);
        selected.clear();
        for (int row = 0; row < rows.Rows(); ++row) {
            const QString name = rows.Text(row, 0);
            if (catalogs.isEmpty() || catalogs.contains(name))
                selected.emplace_back(name, rows.Int(row, 1));
        }
        if (selected.empty())
            return true;
        // One round trip: the transaction, the locks, and the first catalog's trigram lists (each
        // next catalog's come with a statement of the one before).
        std::vector<TPgStatement> statements;
        statements.push_back({QByteArray(), "BEGIN READ ONLY", CPgParams(), false});
        QByteArray lock = "LOCK TABLE ";
        for (const auto& [name, table] : selected)
            lock += (lock.size() > 11 ? ", " : "") + CatalogTables(table);
        statements.push_back({QByteArray(), lock + " IN ACCESS SHARE MODE", CPgParams(), false});
        size_t keys = 0;
        if (trigrams)
            statements.push_back(TrigramStatement(selected[0].second, literalUtf8, &keys));
        if (m_db->Pipeline(statements, &results, &error))
            break;
        const QByteArray state = m_db->State();
        if (PQtransactionStatus(m_db->Get()) != PQTRANS_IDLE)
            m_db->Command("ROLLBACK", &error);
        // A catalog published again or dropped since the list was read: read it again.
        if (state != "42P01" || attempt >= 100)
            return FailFromServer(QStringLiteral("cannot search the team library"), error);
    }
    CPgResult trigramRows = trigrams ? results[2] : CPgResult();
    for (size_t i = 0; i < selected.size(); ++i) {
        size_t keys = 0;
        const TPgStatement rider = trigrams && i + 1 < selected.size()
                                       ? TrigramStatement(selected[i + 1].second, literalUtf8, &keys)
                                       : TPgStatement();
        if (!SearchCatalog(selected[i].first, selected[i].second, &trigramRows, rider.sql.isEmpty() ? nullptr : &rider,
                           query, matcher, sink, cancel))
            return false;
    }
    return true;
}
