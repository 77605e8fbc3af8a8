#include "index/sqlite_record_source.h"

#include "index/index_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

class CSqliteRecordSource : public CRecordSource {
public:
    explicit CSqliteRecordSource(CSqliteDb&& db) : m_db(std::move(db)) {}

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        if (!foldedLiteral.isEmpty() && CodePointCount(foldedLiteral) < 3)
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
        record->item.name = IndexColumnName(stmt, first + 7);
    }

    CSqliteDb m_db;
    CSqliteStatement m_lookup;
};

}  // namespace

std::unique_ptr<CRecordSource> MakeSqliteRecordSource(CSqliteDb&& db)
{
    return std::make_unique<CSqliteRecordSource>(std::move(db));
}

std::unique_ptr<CRecordSource> OpenFreshIndex(const QString& catalogFile, EIndexState* state, QString* reason,
                                              CReadResult* read)
{
    CSqliteDb db;
    TIndexMeta meta;
    QString why;
    *state = OpenCheckedIndex(catalogFile, db, &meta, &why);
    if (reason)
        *reason = why;
    if (*state != EIndexState::Fresh)
        return nullptr;
    if (read)
        *read = meta.read;
    return MakeSqliteRecordSource(std::move(db));
}
