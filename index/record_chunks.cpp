/*
 * Packs records into chunk bytes and reads them back. CRecordChunkWriter::Add appends each
 * record's varints and name to a running buffer and notes where it starts, and Take puts the count
 * and the offsets in front. CRecordChunk::Assign checks that header once, so that View can then
 * decode any one record in place and Read can turn that view into a record with a string name. Add
 * must see ids in ascending order, since owner and parent are stored as distances back from the
 * record's own id.
 */
#include "index/record_chunks.h"

#include "index/index_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Seven bits a byte, low bits first, with the high bit set on every byte but the last; 300 becomes
// 0xAC 0x02.
void AppendVarint(std::vector<unsigned char>& bytes, quint64 value)
{
    while (value >= 0x80) {
        bytes.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<unsigned char>(value));
}

// Moves the sign into the low bit so that small negative numbers stay short: -1 gives 1, 1 gives
// 2, -2 gives 3.
quint64 Folded(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 Unfolded(quint64 value)
{
    // Undoes Folded: 3 gives 1 ^ -1, which is -2.
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// Advances `at` past one varint. It fails when the bytes end before a byte without the high bit,
// or after ten bytes (shift past 63), so a damaged record cannot be read past its end.
bool ReadVarint(const unsigned char*& at, const unsigned char* end, quint64* value)
{
    quint64 result = 0;
    for (int shift = 0; at < end && shift <= 63; shift += 7) {
        const unsigned char byte = *at++;
        result |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

void AppendUint32(std::vector<unsigned char>& bytes, quint32 value)
{
    // Host byte order, the same as Uint32At reads.
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

quint32 Uint32At(const unsigned char* at)
{
    quint32 value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

void CRecordChunkWriter::Add(const CRecordSource::TRecord& record)
{
    // The first record added after a Take fixes the id the chunk starts at.
    if (m_offsets.empty())
        m_first = record.id;
    // Relative to the record bytes only; Take adds the header's size.
    m_offsets.push_back(quint32(m_records.size()));
    // 0 means none; otherwise the distance back, so id 500 with owner 480 stores 20.
    AppendVarint(m_records, record.owner ? quint64(record.id - record.owner) : 0);
    AppendVarint(m_records, record.parent ? quint64(record.id - record.parent) : 0);
    AppendVarint(m_records, Folded(record.item.level));
    AppendVarint(m_records, Folded(record.item.kind));
    AppendVarint(m_records, Folded(record.item.size));
    AppendVarint(m_records, Folded(record.item.time));
    const CItemName& name = record.item.name;
    // Pure ASCII is also valid UTF-8, so it is copied as it is, with the low bit of the length
    // clear.
    if (name.IsLatin1() && std::all_of(name.Latin1Data(), name.Latin1Data() + name.size(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        AppendVarint(m_records, quint64(name.size()) << 1);
        m_records.insert(m_records.end(), name.Latin1Data(), name.Latin1Data() + name.size());
        return;
    }
    const QString wide = name.ToString();
    // A lone surrogate cannot survive UTF-8, so the raw units are kept: 3 units are 6 bytes,
    // stored as (6 << 1) | 1 = 13.
    if (HasLoneSurrogate(wide)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(wide.utf16());
        AppendVarint(m_records, (quint64(wide.size()) * 2 << 1) | 1);
        m_records.insert(m_records.end(), bytes, bytes + wide.size() * 2);
    } else {
        const QByteArray utf8 = wide.toUtf8();
        AppendVarint(m_records, quint64(utf8.size()) << 1);
        m_records.insert(m_records.end(), utf8.constData(), utf8.constData() + utf8.size());
    }
}

const std::vector<unsigned char>& CRecordChunkWriter::Take()
{
    // The count word plus n + 1 offsets: 128 records give 4 + 4 * 129 = 520 bytes.
    const quint32 header = quint32(4 + 4 * (m_offsets.size() + 1));
    m_chunk.clear();
    m_chunk.reserve(header + m_records.size());
    AppendUint32(m_chunk, quint32(m_offsets.size()));
    for (const quint32 offset : m_offsets)
        AppendUint32(m_chunk, header + offset);
    // The extra offset marks the end, so record i spans offset i up to offset i + 1.
    AppendUint32(m_chunk, header + quint32(m_records.size()));
    m_chunk.insert(m_chunk.end(), m_records.begin(), m_records.end());
    m_offsets.clear();
    m_records.clear();
    return m_chunk;
}

bool CRecordChunk::Assign(qint64 first, std::vector<unsigned char>&& bytes)
{
    m_first = first;
    m_count = 0;
    m_bytes = std::move(bytes);
    if (m_bytes.size() < 4)
        return false;
    const quint32 count = Uint32At(m_bytes.data());
    const size_t header = 4 + 4 * (size_t(count) + 1);
    // A count above kRecordChunk or a header longer than the bytes marks the chunk as damaged;
    // m_count stays 0, so View refuses every id.
    if (count == 0 || count > quint32(kRecordChunk) || m_bytes.size() < header)
        return false;
    // Offsets must not decrease, must start no earlier than the header's end and must stay inside
    // the bytes, so View needs no bounds check of its own.
    quint32 previous = quint32(header);
    for (quint32 i = 0; i <= count; ++i) {
        const quint32 offset = Uint32At(m_bytes.data() + 4 + 4 * i);
        if (offset < previous || offset > m_bytes.size())
            return false;
        previous = offset;
    }
    m_count = count;
    return true;
}

bool CRecordChunk::View(qint64 id, TRecordView* view) const
{
    const qint64 place = id - m_first;
    if (place < 0 || place >= m_count)
        return false;
    // With place below m_count, both offset words lie inside the header that Assign checked.
    const unsigned char* at = m_bytes.data() + Uint32At(m_bytes.data() + 4 + 4 * place);
    const unsigned char* end = m_bytes.data() + Uint32At(m_bytes.data() + 8 + 4 * place);
    quint64 owner, parent, level, kind, size, time, name;
    // Distances must be below id so that the ids they give stay positive. The name must fill
    // exactly the rest of the record, and a UTF-16 name must have an even byte count.
    if (!ReadVarint(at, end, &owner) || !ReadVarint(at, end, &parent) || !ReadVarint(at, end, &level) ||
        !ReadVarint(at, end, &kind) || !ReadVarint(at, end, &size) || !ReadVarint(at, end, &time) ||
        !ReadVarint(at, end, &name) || owner >= quint64(id) || parent >= quint64(id) ||
        (name >> 1) != quint64(end - at) || ((name & 1) && (name >> 1) % 2 != 0))
        return false;
    view->owner = owner ? id - qint64(owner) : 0;
    view->parent = parent ? id - qint64(parent) : 0;
    view->level = qint32(Unfolded(level));
    view->kind = qint32(Unfolded(kind));
    view->size = Unfolded(size);
    view->time = Unfolded(time);
    view->name = at;
    view->nameBytes = size_t(name >> 1);
    view->utf16 = (name & 1) != 0;
    return true;
}

bool CRecordChunk::Read(qint64 id, CRecordSource::TRecord* record) const
{
    TRecordView view;
    if (!View(id, &view))
        return false;
    record->id = id;
    record->owner = view.owner;
    record->parent = view.parent;
    record->item.level = view.level;
    record->item.kind = view.kind;
    record->item.size = view.size;
    record->item.time = view.time;
    const qsizetype bytes = qsizetype(view.nameBytes);
    if (view.utf16) {
        QString wide(bytes / 2, Qt::Uninitialized);
        std::memcpy(wide.data(), view.name, size_t(bytes));
        record->item.name = CItemName(wide);
        return true;
    }
    const auto* text = reinterpret_cast<const char*>(view.name);
    bool ascii = true;
    // Only pure ASCII takes the Latin-1 path; any other byte means UTF-8.
    for (qsizetype i = 0; i < bytes && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    record->item.name = ascii ? CItemName::FromLatin1(text, bytes) : CItemName(QString::fromUtf8(text, bytes));
    return true;
}
