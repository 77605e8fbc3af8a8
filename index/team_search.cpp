#include "index/team_library.h"

#include "index/catalog_index.h"
#include "index/folded_names.h"
#include "index/index_file.h"
#include "index/pg_connection.h"
#include "index/record_chunks.h"
#include "index/team_tables.h"
#include "index/trigrams.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace {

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
            *error = DamagedRecordText(id);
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
                        *error = DamagedRecordText(id);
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
            *error = DamagedChunkText(first);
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
