/*
 * Builds and reads the trigram lists of folded names. TrigramCodePoint turns UTF-8 into 21-bit
 * code points, and ForEachTrigram slides a window of three of them to make 63-bit keys.
 * CTrigramLists keeps one list per key in an open-addressing table and appends each id as a gap of
 * 7-bit bytes to a chain of fixed blocks that all lists share. Sorted and Gaps hand the lists out
 * by key as stored bytes, and DecodeTrigramList turns those bytes back into ids, checking every
 * gap.
 */
#include "index/trigrams.h"

#include <algorithm>

quint32 TrigramCodePoint(const unsigned char* text, size_t length, size_t* at)
{
    const unsigned char lead = text[(*at)++];
    if (lead < 0x80)
        return lead;
    // A stray continuation byte gets no followers and stands alone; a cut-short sequence stops at
    // the first byte that does not continue it. Example: 0xC3 0xA9 gives 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    quint32 point = lead & (0x3F >> more);
    while (more-- > 0 && *at < length && (text[*at] & 0xC0) == 0x80)
        point = (point << 6) | (text[(*at)++] & 0x3F);
    // Twenty-one bits per point let three points fit in a 63-bit key.
    return point & 0x1FFFFF;
}

namespace {

template <typename Each>
void ForEachTrigram(const char* utf8, size_t length, Each each)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    quint64 window = 0;
    size_t points = 0;
    for (size_t at = 0; at < length;) {
        // The mask drops the oldest point. Example: "abc" gives (0x61 << 42) | (0x62 << 21) |
        // 0x63.
        window = ((window << 21) | TrigramCodePoint(text, length, &at)) & ((quint64(1) << 63) - 1);
        // Text of fewer than three code points yields no key.
        if (++points >= 3)
            each(window);
    }
}

}  // namespace

void TrigramKeys(const char* utf8, size_t length, std::vector<quint64>* keys)
{
    ForEachTrigram(utf8, length, [&](quint64 key) { keys->push_back(key); });
}

CTrigramLists::CTrigramLists()
{
    m_blocks.reserve(size_t(1) << 16);
    m_slots.assign(size_t(1) << 16, TSlot{0, 0});
    m_shift = 64 - 16;
}

quint32 CTrigramLists::Find(quint64 key)
{
    const size_t mask = m_slots.size() - 1;
    // Multiplicative hashing takes the top bits, one per doubling of the slots (16 for the first
    // 65536), and probes linearly after that.
    for (size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift);; at = (at + 1) & mask) {
        TSlot& slot = m_slots[at];
        // A free slot means the key is new, so the list gets its own first block.
        if (slot.list == 0) {
            m_blocks.push_back(TBlock{{}, 0});
            const quint32 block = quint32(m_blocks.size() - 1);
            m_lists.push_back(TList{key, 0, 0, block, block, 0});
            slot = TSlot{key, quint32(m_lists.size())};
            // Keeping at most half the slots used means a probe always meets a free slot.
            if (m_lists.size() * 2 > m_slots.size())
                Grow();
            return quint32(m_lists.size() - 1);
        }
        if (slot.key == key)
            return slot.list - 1;
    }
}

void CTrigramLists::Grow()
{
    m_slots.assign(m_slots.size() * 2, TSlot{0, 0});
    // Doubling the slots takes one more hash bit, and every list is placed again from m_lists.
    --m_shift;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = 0; i < m_lists.size(); ++i) {
        size_t at = size_t((m_lists[i].key * 0x9E3779B97F4A7C15ULL) >> m_shift);
        while (m_slots[at].list != 0)
            at = (at + 1) & mask;
        m_slots[at] = TSlot{m_lists[i].key, quint32(i + 1)};
    }
}

void CTrigramLists::Add(qint64 id, const char* utf8, size_t length)
{
    ForEachTrigram(utf8, length, [&](quint64 key) {
        TList& list = m_lists[Find(key)];
        // `last` starts at 0, so the first gap is the id itself, which decoding needs to be at
        // least 1.
        if (list.last == id)  // a trigram found twice in one name
            return;
        quint64 gap = quint64(id - list.last);
        // Low 7 bits go first, with the high bit set while more follow. Example: gap 300 is stored
        // as 0xAC 0x02.
        for (bool more = true; more;) {
            more = gap >= 0x80;
            if (list.used == sizeof(TBlock::bytes)) {
                m_blocks.push_back(TBlock{{}, 0});
                m_blocks[list.tail].next = quint32(m_blocks.size() - 1);
                list.tail = quint32(m_blocks.size() - 1);
                list.used = 0;
            }
            m_blocks[list.tail].bytes[list.used++] = static_cast<unsigned char>(more ? (gap | 0x80) : gap);
            gap >>= 7;
        }
        list.last = id;
        ++list.count;
    });
}

std::vector<const CTrigramLists::TList*> CTrigramLists::Sorted() const
{
    std::vector<const TList*> sorted;
    sorted.reserve(m_lists.size());
    for (const TList& list : m_lists)
        sorted.push_back(&list);
    std::sort(sorted.begin(), sorted.end(), [](const TList* a, const TList* b) { return a->key < b->key; });
    return sorted;
}

void CTrigramLists::Gaps(const TList& list, std::vector<unsigned char>* bytes) const
{
    bytes->clear();
    for (quint32 block = list.head;; block = m_blocks[block].next) {
        const unsigned char* data = m_blocks[block].bytes;
        if (block == list.tail) {
            bytes->insert(bytes->end(), data, data + list.used);
            return;
        }
        bytes->insert(bytes->end(), data, data + sizeof(TBlock::bytes));
    }
}

bool DecodeTrigramList(const unsigned char* data, size_t size, qint64 maxId, std::vector<qint64>* ids)
{
    qint64 id = 0;
    for (size_t at = 0; at < size;) {
        quint64 gap = 0;
        int shift = 0;
        unsigned char byte;
        do {
            // More than nine bytes would overflow 63 bits.
            if (at == size || shift > 56)
                return false;
            byte = data[at++];
            gap |= quint64(byte & 0x7F) << shift;
            shift += 7;
        } while (byte & 0x80);
        // A zero gap or a step past `maxId` marks damage; subtracting keeps the check from
        // overflowing.
        if (gap == 0 || gap > quint64(maxId - id))
            return false;
        id += qint64(gap);
        ids->push_back(id);
    }
    return true;
}
