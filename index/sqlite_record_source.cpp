#include "index/sqlite_record_source.h"

#include "index/folded_names.h"
#include "index/index_file.h"
#include "index/record_chunks.h"
#include "index/trigrams.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The UTF-16 units of a record's name, decoded into a buffer kept from name to name.
class CNameUnits {
public:
    QStringView Decode(const TRecordView& view)
    {
        if (view.utf16) {
            m_units.resize(view.nameBytes / 2);
            std::memcpy(m_units.data(), view.name, view.nameBytes);
            return QStringView(m_units.data(), qsizetype(m_units.size()));
        }
        m_units.resize(view.nameBytes);  // UTF-8 never takes fewer bytes than UTF-16 units
        const unsigned char* at = view.name;
        const unsigned char* const end = at + view.nameBytes;
        char16_t* out = m_units.data();
        while (at < end) {
            const unsigned c = *at;
            if (c < 0x80) {
                *out++ = char16_t(c);
                ++at;
                continue;
            }
            // Anything but well-formed UTF-8 is decoded as the record would be: by Qt.
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            if (length == 0 || end - at < length)
                return Fallback(view);
            char32_t code = c & (0x7F >> length);
            for (int i = 1; i < length; ++i) {
                if ((at[i] & 0xC0) != 0x80)
                    return Fallback(view);
                code = (code << 6) | (at[i] & 0x3F);
            }
            if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
                return Fallback(view);
            if (code >= 0x10000) {
                *out++ = QChar::highSurrogate(code);
                *out++ = QChar::lowSurrogate(code);
            } else {
                *out++ = char16_t(code);
            }
            at += length;
        }
        return QStringView(m_units.data(), out - m_units.data());
    }

private:
    QStringView Fallback(const TRecordView& view)
    {
        m_text = QString::fromUtf8(reinterpret_cast<const char*>(view.name), qsizetype(view.nameBytes));
        return m_text;
    }

    std::vector<char16_t> m_units;
    QString m_text;
};

// Reads records through one blob handle on the records table, a chunk at a time.
class CChunkReader {
public:
    explicit CChunkReader(sqlite3* db) : m_db(db) {}
    ~CChunkReader() { Close(); }
    CChunkReader(const CChunkReader&) = delete;
    CChunkReader& operator=(const CChunkReader&) = delete;

    bool Read(qint64 id, CRecordSource::TRecord* record, QString* error)
    {
        return Hold(id, error) && (m_chunk.Read(id, record) || Damaged(id, error));
    }

    // The record's fields, its name pointing into the chunk held (valid until the next call).
    bool View(qint64 id, TRecordView* view, QString* error)
    {
        return Hold(id, error) && (m_chunk.View(id, view) || Damaged(id, error));
    }

private:
    // Holds the chunk of record `id`, read when it is not the one held already.
    bool Hold(qint64 id, QString* error)
    {
        const qint64 first = RecordChunkFirst(id);
        return (m_chunk.Count() != 0 && m_chunk.First() == first) || Load(first, error);
    }

    static bool Damaged(qint64 id, QString* error)
    {
        *error = DamagedRecordText(id);
        return false;
    }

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
            *error = DamagedChunkText(first);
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
        if (foldedLiteral.isEmpty()) {
            TRecord record;
            return ScanChunks([&](const CRecordChunk& chunk, qint64 id, QString* failure) {
                if (!chunk.Read(id, &record)) {
                    *failure = DamagedRecordText(id);
                    return false;
                }
                return !RecordPassesFilters(query, record.item) || sink(record);
            }, error);
        }
        std::vector<qint64> ids;
        if (!CandidateIds(foldedLiteral, &ids, error))
            return false;
        TRecord record;
        for (const qint64 id : ids) {
            if (!m_scan.Read(id, &record, error))
                return false;
            if (RecordPassesFilters(query, record.item) && !sink(record))
                return true;
        }
        return true;
    }

    // The hits counted from the candidates' fields and names as stored, with no record or hit made.
    bool Count(const TSearchQuery& query, const CSearchMatcher& matcher, qint64* count,
               const std::atomic<bool>* cancel, QString* error) override
    {
        *count = 0;
        if (!matcher.IsValid()) {
            *error = matcher.GetError();
            return false;
        }
        const QString literal = SearchLiteral(query, MinimumLiteral());
        if (CandidatesAreHits(query, literal)) {
            std::vector<qint64> ids;
            if (!CandidateIds(literal, &ids, error))
                return false;
            *count = qint64(ids.size());
            return true;
        }
        const bool regex = matcher.IsRegex();
        QElapsedTimer timer;
        timer.start();
        qint64 seen = 0, hits = 0;
        bool cancelled = false;
        TItem filters;  // a candidate's kind, level, size and time
        CNameUnits units;
        // False when the count must stop: cancelled (no *failure) or failed.
        const auto decide = [&](const TRecordView& view, QString* failure) {
            if (regex || (++seen & 0xFFF) == 0) {
                if (cancel && cancel->load(std::memory_order_relaxed)) {
                    cancelled = true;
                    return false;
                }
                if (regex && timer.elapsed() > kRegexSearchBudgetMs) {
                    *failure = TooLongText();
                    return false;
                }
            }
            filters.level = view.level;
            filters.kind = view.kind;
            filters.size = view.size;
            filters.time = view.time;
            if (view.level < 2 || !matcher.MatchesFilters(filters))
                return true;
            bool failed = false;
            const QStringView name = units.Decode(view);
            if (matcher.MatchesName(name, &failed)) {
                ++hits;
            } else if (failed) {
                *failure = GaveUpText(name.toString());
                return false;
            }
            return true;
        };
        QString failure;
        bool ok = true;
        if (literal.isEmpty()) {
            TRecordView view;
            ok = ScanChunks([&](const CRecordChunk& chunk, qint64 id, QString* why) {
                if (!chunk.View(id, &view)) {
                    *why = DamagedRecordText(id);
                    return false;
                }
                return decide(view, why);
            }, &failure);
        } else {
            std::vector<qint64> ids;
            ok = CandidateIds(literal, &ids, &failure);
            TRecordView view;
            for (size_t i = 0; ok && i < ids.size(); ++i)
                ok = m_scan.View(ids[i], &view, &failure) && decide(view, &failure);
        }
        if (!ok || cancelled) {
            *error = failure;
            return false;
        }
        *count = hits;
        return true;
    }

    bool Lookup(qint64 id, TRecord* record, QString* error) override { return m_lookup.Read(id, record, error); }

    int MinimumLiteral() const override { return 1; }

private:
    // Whether every candidate of the literal is a hit, so that a count needs no record: a
    // case-insensitive text search without filters for printable ASCII of at most three
    // characters, where the candidates are exactly the names whose folded forms hold the
    // literal (the folded names' scan, or the one trigram list). The index folds names code point
    // by code point (QString::toCaseFolded) and the matcher unit by unit; the two agree on every
    // character of the Basic Multilingual Plane and fold no other character to ASCII, so ASCII
    // text stands at the same places in both (a test checks this of Qt's tables). Left out: '|',
    // which stands for U+00A6 in patterns, and '?', which an unpaired surrogate becomes in the
    // folded names' UTF-8.
    static bool CandidatesAreHits(const TSearchQuery& query, const QString& literal)
    {
        if (query.nMode != SEARCH_MODE_TEXT || query.bCaseSensitive || query.nKind != SEARCH_KIND_ANY ||
            query.minSize || query.maxSize || query.timeFrom || query.timeTo || literal.isEmpty() ||
            literal.size() > 3 || query.pattern.size() != literal.size())
            return false;
        return std::all_of(query.pattern.begin(), query.pattern.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('|') && c != QLatin1Char('?');
        });
    }

    // Calls visit(chunk, id, error) for every record in list order until it returns false (it
    // sets *error when that is a failure); false when a row does not decode or SQLite fails.
    template <typename CVisit>
    bool ScanChunks(const CVisit& visit, QString* error)
    {
        CSqliteStatement scan;
        if (!scan.Prepare(m_db, "SELECT first, data FROM records ORDER BY first", error))
            return false;
        CRecordChunk chunk;
        int rc;
        while ((rc = scan.Step()) == SQLITE_ROW) {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(scan.Get(), 1));
            const qint64 first = scan.Int(0);
            if (!chunk.AssignCopy(first, data, size_t(sqlite3_column_bytes(scan.Get(), 1)))) {
                *error = DamagedChunkText(first);
                return false;
            }
            for (qint64 id = first; id < first + chunk.Count(); ++id) {
                if (!visit(chunk, id, error))
                    return error->isEmpty();
            }
        }
        if (rc != SQLITE_DONE) {
            *error = m_db.Message();
            return false;
        }
        return true;
    }

    // The records that may hold the folded literal (of at least one code point), ascending.
    bool CandidateIds(const QString& foldedLiteral, std::vector<qint64>* ids, QString* error)
    {
        if (CodePointCount(foldedLiteral) < 3)
            return ShortCandidates(foldedLiteral.toUtf8(), ids, error);
        return TrigramCandidates(foldedLiteral.toUtf8(), ids, error);
    }

    // Candidates for a literal too short for trigrams: the records whose folded names hold it, as
    // a scan of the folded-names table finds them.
    bool ShortCandidates(const QByteArray& literal, std::vector<qint64>* ids, QString* error)
    {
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
            FindInFoldedNames(text, offsets, first, needle, ids);
        }
        if (rc != SQLITE_DONE) {
            *error = m_db.Message();
            return false;
        }
        return true;
    }

    // Candidates for a literal of three code points or more: the records in the lists of its
    // rarest trigrams (every record whose name holds the literal is in all of them).
    bool TrigramCandidates(const QByteArray& literal, std::vector<qint64>* result, QString* error)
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
        result->swap(ids);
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
