#include "index/sqlite_record_source.h"

#include "index/folded_names.h"
#include "index/index_file.h"
#include "index/record_chunks.h"
#include "index/trigrams.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// Reads records through one blob handle on the records table, a chunk at a time.
class CChunkReader {
public:
    explicit CChunkReader(sqlite3* db) : m_db(db) {}
    ~CChunkReader() { Close(); }
    CChunkReader(const CChunkReader&) = delete;
    CChunkReader& operator=(const CChunkReader&) = delete;

    bool Read(qint64 id, CRecordSource::TRecord* record, QString* error)
    {
        const qint64 first = RecordChunkFirst(id);
        if ((m_chunk.Count() == 0 || m_chunk.First() != first) && !Load(first, error))
            return false;
        if (!m_chunk.Read(id, record)) {
            *error = QStringLiteral("record %1 is missing or damaged").arg(id);
            return false;
        }
        return true;
    }

private:
    bool Load(qint64 first, QString* error)
    {
        int rc = m_blob ? sqlite3_blob_reopen(m_blob, first)
                        : sqlite3_blob_open(m_db, "main", "records", "data", first, 0, &m_blob);
        std::vector<unsigned char> bytes = m_chunk.Release();
        if (rc == SQLITE_OK) {
            bytes.resize(size_t(sqlite3_blob_bytes(m_blob)));
            rc = sqlite3_blob_read(m_blob, bytes.data(), int(bytes.size()), 0);
        }
        if (rc != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            Close();  // a handle that failed is of no further use
            m_chunk = CRecordChunk();
            return false;
        }
        if (!m_chunk.Assign(first, std::move(bytes))) {
            *error = QStringLiteral("the records from %1 on are damaged").arg(first);
            return false;
        }
        return true;
    }

    void Close()
    {
        if (m_blob)
            sqlite3_blob_close(m_blob);
        m_blob = nullptr;
    }

    sqlite3* m_db;
    sqlite3_blob* m_blob = nullptr;
    CRecordChunk m_chunk;
};

class CSqliteRecordSource : public CRecordSource {
public:
    CSqliteRecordSource(CSqliteDb&& db, qint64 records)
        : m_db(std::move(db)), m_records(records), m_scan(m_db.Handle()), m_lookup(m_db.Handle())
    {
    }

    bool Candidates(const TSearchQuery& query, const QString& foldedLiteral, const CRecordSink& sink,
                    QString* error) override
    {
        if (foldedLiteral.isEmpty())
            return All(query, sink, error);
        if (CodePointCount(foldedLiteral) < 3)
            return ShortCandidates(query, foldedLiteral.toUtf8(), sink, error);
        return TrigramCandidates(query, foldedLiteral.toUtf8(), sink, error);
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override { return m_lookup.Read(id, record, error); }

    int MinimumLiteral() const override { return 1; }

private:
    // Every record passing the query's filters, in list order.
    bool All(const TSearchQuery& query, const CRecordSink& sink, QString* error)
    {
        CSqliteStatement scan;
        if (!scan.Prepare(m_db, "SELECT first, data FROM records ORDER BY first", error))
            return false;
        CRecordChunk chunk;
        TRecord record;
        int rc;
        while ((rc = scan.Step()) == SQLITE_ROW) {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(scan.Get(), 1));
            std::vector<unsigned char> bytes(data, data + sqlite3_column_bytes(scan.Get(), 1));
            const qint64 first = scan.Int(0);
            if (!chunk.Assign(first, std::move(bytes))) {
                *error = QStringLiteral("the records from %1 on are damaged").arg(first);
                return false;
            }
            for (qint64 id = first; id < first + chunk.Count(); ++id) {
                if (!chunk.Read(id, &record)) {
                    *error = QStringLiteral("record %1 is missing or damaged").arg(id);
                    return false;
                }
                if (PassesFilters(query, record.item) && !sink(record))
                    return true;
            }
        }
        if (rc != SQLITE_DONE) {
            *error = m_db.Message();
            return false;
        }
        return true;
    }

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
            FindInFoldedNames(text, offsets, first, needle, &ids);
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

    // The records `ids` that pass the query's filters.
    bool ReadRecords(const TSearchQuery& query, const std::vector<qint64>& ids, const CRecordSink& sink,
                     QString* error)
    {
        TRecord record;
        for (const qint64 id : ids) {
            if (!m_scan.Read(id, &record, error))
                return false;
            if (PassesFilters(query, record.item) && !sink(record))
                return true;
        }
        return true;
    }

    CSqliteDb m_db;
    qint64 m_records;
    CChunkReader m_scan;    // the candidates
    CChunkReader m_lookup;  // their folders, disks and catalogs
    CSqliteStatement m_count, m_list;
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
