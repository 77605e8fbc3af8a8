#pragma once
// The tables of the team library's catalogs and the forms of what they hold, shared by the
// publish and the search.

#include "index/trigrams.h"

#include <QByteArray>
#include <QtEndian>

#include <vector>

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
inline QByteArray RecordTable(qint64 number)
{
    return "quandrel.records_" + QByteArray::number(number);
}

inline QByteArray FoldedTable(qint64 number)
{
    return "quandrel.folded_" + QByteArray::number(number);
}

inline QByteArray TrigramTable(qint64 number)
{
    return "quandrel.trigrams_" + QByteArray::number(number);
}

// Records per row of a catalog's folded names.
constexpr qint64 kFoldedRows = 128;

// Every table of a catalog, to lock or drop them together (in this order).
inline QByteArray CatalogTables(qint64 number)
{
    return RecordTable(number) + ", " + FoldedTable(number) + ", " + TrigramTable(number);
}

// The code points of folded UTF-8 text, up to `most`.
inline std::vector<quint32> Points(const char* utf8, size_t length, size_t most)
{
    std::vector<quint32> points;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    for (size_t at = 0; at < length && points.size() < most;)
        points.push_back(TrigramCodePoint(text, length, &at));
    return points;
}

// The records of a row's `path` column: for each, its id (8 bytes) and its length (4 bytes, both
// little-endian), then the record as a chunk of one.
inline void AppendPathRecord(qint64 id, const std::vector<unsigned char>& chunk, std::vector<unsigned char>* path)
{
    unsigned char head[12];
    qToLittleEndian<qint64>(id, head);
    qToLittleEndian<quint32>(quint32(chunk.size()), head + 8);
    path->insert(path->end(), head, head + sizeof head);
    path->insert(path->end(), chunk.begin(), chunk.end());
}

// A code point no text holds (0x1FFFFF, past the last one), in the form the trigram keys read: a
// name of two code points is listed under the trigram of them and this mark.
constexpr const char* kEndMark = "\xF7\xBF\xBF\xBF";
// A trigram key's last two code points.
constexpr qint64 kPairMask = (qint64(1) << 42) - 1;
