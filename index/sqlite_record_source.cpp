#include "index/sqlite_record_source.h"

#include "index/index_file.h"
#include "index/trigrams.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

class CSqliteRecordSource : public CRecordSource {
public:
    CSqliteRecordSource(CSqliteDb&& db, qint64 records) : m_db(std::move(db)), m_records(records) {}

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        if (!foldedLiteral.isEmpty() && CodePointCount(foldedLiteral) < 3)
            return ShortCandidates(query, foldedLiteral.toUtf8(), sink, error);
        if (foldedLiteral.isEmpty())
            return Select(query, sink, error);
        return TrigramCandidates(query, foldedLiteral.toUtf8(), sink, error);
    }

    // The records of level 2 or more passing the query's filters, in list order.
    bool Select(const TSearchQuery& query, const CRecordSink& sink, QString* error)
    {
        QByteArray sql = "SELECT id, owner, parent, level, kind, size, time, name FROM records WHERE level >= 2";
        if (query.nKind == SEARCH_KIND_FILES)
            sql += " AND kind = 0";
        else if (query.nKind == SEARCH_KIND_FOLDERS)
            sql += " AND kind = 1";
        if (query.minSize)
            sql += " AND size >= ?2";
        if (query.maxSize)
            sql += " AND size <= ?3";
        if (query.timeFrom)
            sql += " AND time >= ?4";
        if (query.timeTo)
            sql += " AND time <= ?5";
        sql += " ORDER BY id";
        CSqliteStatement stmt;
        if (!stmt.Prepare(m_db, sql.constData(), error))
            return false;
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
    bool ShortCandidates(const TSearchQuery& query, const QByteArray& literal, const CRecordSink& sink, QString* error)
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
        return ReadRecords(query, ids, sink, error);
    }

    // Candidates for a literal of three code points or more: the records in the lists of its
    // rarest trigrams (every record whose name holds the literal is in all of them).
    bool TrigramCandidates(const TSearchQuery& query, const QByteArray& literal, const CRecordSink& sink,
                           QString* error)
    {
        std::vector<quint64> keys;
        TrigramKeys(literal.constData(), size_t(literal.size()), &keys);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        if (!m_count.Get() && !m_count.Prepare(m_db, "SELECT count FROM trigrams WHERE key = ?1", error))
            return false;
        std::vector<std::pair<qint64, quint64>> lists;  // (ids in it, key)
        for (const quint64 key : keys) {
            m_count.Reset();
            m_count.Bind(1, qint64(key));
            const int rc = m_count.Step();
            if (rc == SQLITE_DONE)
                return true;  // no name holds this trigram
            if (rc != SQLITE_ROW) {
                *error = m_db.Message();
                return false;
            }
            lists.emplace_back(m_count.Int(0), key);
        }
        // The rarest list, and those not much longer: reading a list costs about as much as
        // looking at the records it would have ruled out.
        std::sort(lists.begin(), lists.end());
        if (!m_list.Get() && !m_list.Prepare(m_db, "SELECT ids FROM trigrams WHERE key = ?1", error))
            return false;
        std::vector<qint64> ids, next, both;
        for (size_t i = 0; i < lists.size() && i < 4 && (i == 0 || lists[i].first <= lists[0].first * 4); ++i) {
            next.clear();
            m_list.Reset();
            m_list.Bind(1, qint64(lists[i].second));
            if (m_list.Step() != SQLITE_ROW) {
                *error = m_db.Message();
                return false;
            }
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_list.Get(), 0));
            const size_t size = size_t(sqlite3_column_bytes(m_list.Get(), 0));
            if (!DecodeTrigramList(data, size, m_records, i == 0 ? &ids : &next) ||
                qint64((i == 0 ? ids : next).size()) != lists[i].first) {
                *error = QStringLiteral("the trigram index is damaged");
                return false;
            }
            if (i > 0) {
                both.clear();
                std::set_intersection(ids.begin(), ids.end(), next.begin(), next.end(), std::back_inserter(both));
                ids.swap(both);
            }
        }
        return ReadRecords(query, ids, sink, error);
    }

    static bool PassesFilters(const TSearchQuery& query, const TItem& item)
    {
        if (item.level < 2 || (query.nKind == SEARCH_KIND_FILES && item.kind != 0) ||
            (query.nKind == SEARCH_KIND_FOLDERS && item.kind != 1))
            return false;
        return (!query.minSize || item.size >= *query.minSize) && (!query.maxSize || item.size <= *query.maxSize) &&
               (!query.timeFrom || item.time >= *query.timeFrom) && (!query.timeTo || item.time <= *query.timeTo);
    }

    // The records `ids` (ascending) that pass the query's filters: read row by row, or in one
    // pass over the table when they are many.
    bool ReadRecords(const TSearchQuery& query, const std::vector<qint64>& ids, const CRecordSink& sink,
                     QString* error)
    {
        if (ids.empty())
            return true;
        TRecord record;
        CSqliteStatement read;
        int rc = SQLITE_DONE;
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
                if (PassesFilters(query, record.item) && !sink(record))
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
            if (PassesFilters(query, record.item) && !sink(record))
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
    qint64 m_records;
    CSqliteStatement m_lookup, m_count, m_list;
};

}  // namespace

std::unique_ptr<CRecordSource> MakeSqliteRecordSource(CSqliteDb&& db, qint64 records)
{
    return std::make_unique<CSqliteRecordSource>(std::move(db), records);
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
    return MakeSqliteRecordSource(std::move(db), meta.records);
}
