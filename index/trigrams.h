#pragma once
// The trigram index of names: for every run of three code points in a case-folded name, the ids
// of the records whose folded names hold it, ascending, kept as gaps in variable-length
// integers (7 bits a byte, low bits first).
//
// A name that holds a text holds each of the text's trigrams, so the records in every one of the
// text's lists include every record whose name holds the text; the search's matcher decides on
// each of them.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

// The next code point (21 bits) of folded UTF-8 at *at, as the trigram keys take it; *at moves past
// it. A stray byte counts as one code point of its own.
quint32 TrigramCodePoint(const unsigned char* text, size_t length, size_t* at);

// The trigram keys of UTF-8 text in order, repeats included: three code points of 21 bits each.
void TrigramKeys(const char* utf8, size_t length, std::vector<quint64>* keys);

// The lists of trigrams of names added in ascending id order.
class CTrigramLists {
public:
    struct TList {
        quint64 key = 0;
        quint32 count = 0;  // ids in the list
        qint64 last = 0;    // the last id added
        quint32 head = 0;   // its first and last block of gaps
        quint32 tail = 0;
        quint32 used = 0;   // bytes used in the last block
    };

    CTrigramLists();
    // Adds the folded name (UTF-8) of record `id`; ids must come in ascending order.
    void Add(qint64 id, const char* utf8, size_t length);
    // Every list, ordered by key.
    std::vector<const TList*> Sorted() const;
    // The list's gaps as stored.
    void Gaps(const TList& list, std::vector<unsigned char>* bytes) const;

private:
    quint32 Find(quint64 key);
    void Grow();

    struct TSlot {
        quint64 key;
        quint32 list;  // index into m_lists plus 1; 0 for a free slot
    };
    std::vector<TSlot> m_slots;  // open addressing, a power of two in size
    int m_shift = 0;
    std::vector<TList> m_lists;
    // The gaps of all lists in blocks, each list a chain of blocks: one allocation for all.
    struct TBlock {
        unsigned char bytes[28];
        quint32 next;
    };
    std::vector<TBlock> m_blocks;
};

// Appends the ids of a list (as stored) to *ids. False when the bytes are not a list of ascending
// ids between 1 and `maxId` (a damaged index).
bool DecodeTrigramList(const unsigned char* data, size_t size, qint64 maxId, std::vector<qint64>* ids);
