#pragma once
// The records of an index, packed: each row of the records table holds up to kRecordChunk
// records in list order, so that reading a record costs one row for its whole neighbourhood and
// no statement of its own.
//
// A chunk: the number of records n (4 bytes), n + 1 offsets of 4 bytes from the chunk's start
// (the last one is the end), then the records, each as variable-length integers (7 bits a byte,
// low bits first): the distance back to its owner and to its folder (0 for none), its level and
// kind, its size and time (sign folded into the low bit), and its name's length in bytes times 2
// plus 1 for UTF-16 units (names with an unpaired surrogate) or 0 for UTF-8, then the name.

#include "index/catalog_index.h"

#include <cstddef>
#include <vector>

constexpr qint64 kRecordChunk = 128;

// The id of the first record of the chunk holding record `id` (ids count from 1).
inline qint64 RecordChunkFirst(qint64 id)
{
    return (id - 1) / kRecordChunk * kRecordChunk + 1;
}

// What a search says of a record, or of the chunk from `first` on, that does not decode.
inline QString DamagedRecordText(qint64 id)
{
    return QStringLiteral("record %1 is missing or damaged").arg(id);
}

inline QString DamagedChunkText(qint64 first)
{
    return QStringLiteral("the records from %1 on are damaged").arg(first);
}

// Whether a record read from an index is a file or folder that the query's kind, size and date
// filters let through (its name is the matcher's to decide).
inline bool RecordPassesFilters(const TSearchQuery& query, const TItem& item)
{
    if (item.level < 2 || (query.nKind == SEARCH_KIND_FILES && item.kind != 0) ||
        (query.nKind == SEARCH_KIND_FOLDERS && item.kind != 1))
        return false;
    return (!query.minSize || item.size >= *query.minSize) && (!query.maxSize || item.size <= *query.maxSize) &&
           (!query.timeFrom || item.time >= *query.timeFrom) && (!query.timeTo || item.time <= *query.timeTo);
}

// Collects records in list order into chunks.
class CRecordChunkWriter {
public:
    // Adds the next record (its id must be one more than the last one's).
    void Add(const CRecordSource::TRecord& record);
    bool Full() const { return qint64(m_offsets.size()) == kRecordChunk; }
    bool Empty() const { return m_offsets.empty(); }
    qint64 First() const { return m_first; }
    // The chunk of the records added since the last call; the writer is then empty.
    const std::vector<unsigned char>& Take();

private:
    qint64 m_first = 0;
    std::vector<quint32> m_offsets;
    std::vector<unsigned char> m_records;
    std::vector<unsigned char> m_chunk;
};

// A record's fields as a chunk stores them, its name not made into a string: what a count
// needs, without an allocation.
struct TRecordView {
    qint64 owner = 0;
    qint64 parent = 0;
    qint32 level = 0;
    qint32 kind = 0;
    qint64 size = 0;
    qint64 time = 0;
    const unsigned char* name = nullptr;  // UTF-8, or UTF-16 units when `utf16`
    size_t nameBytes = 0;
    bool utf16 = false;
};

// A chunk read back: its records by place.
class CRecordChunk {
public:
    // Takes the bytes of the chunk whose first record is `first`; false when they are not a
    // chunk (a damaged index).
    bool Assign(qint64 first, std::vector<unsigned char>&& bytes);
    // The same from bytes that are copied (into the memory of the last chunk held).
    bool AssignCopy(qint64 first, const unsigned char* data, size_t size)
    {
        std::vector<unsigned char> bytes = Release();
        bytes.assign(data, data + size);
        return Assign(first, std::move(bytes));
    }
    qint64 First() const { return m_first; }
    qint64 Count() const { return m_count; }
    // Gives back the bytes (for reuse of their memory); the chunk is then empty.
    std::vector<unsigned char> Release()
    {
        m_count = 0;
        return std::move(m_bytes);
    }
    // The record `id` of the chunk; false when it is not in it or does not decode.
    bool Read(qint64 id, CRecordSource::TRecord* record) const;
    // The same record's fields; its name points into the chunk (valid until it changes).
    bool View(qint64 id, TRecordView* view) const;

private:
    qint64 m_first = 0;
    qint64 m_count = 0;
    std::vector<unsigned char> m_bytes;
};
