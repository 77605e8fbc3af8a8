#pragma once
// Checks shared by the unit tests and the fuzz target:
//  - CompareReadPaths: the reader with its fast path against the TinyXML-based reader alone;
//  - FormatCatalogReference: the writer as it was written first (record text formatted, converted
//    with AppendWideToUtf8, then escaped byte by byte), which the buffered writer must match byte
//    for byte.

#include "model/catalog_file.h"
#include "model/utf8.h"

#include <vector>

inline std::vector<TItem> RecordsFrom(const CItemList& list, POSITION from)
{
    std::vector<TItem> records;
    for (POSITION pos = from; pos;)
        records.push_back(list.GetNext(pos));
    return records;
}

// Reads `bytes` both ways, after a record already in the list, and returns what differs (null
// when nothing does): outcome, records, the first record reported, damage, count and reason.
inline const char* CompareReadPaths(const QByteArray& bytes, qint64 blockSize = 0)
{
    TItem before;
    before.name = QStringLiteral("before");
    CItemList fast;
    CItemList slow;
    fast.AddTail(before);
    slow.AddTail(before);
    CReadOptions fastOptions;
    fastOptions.blockSize = blockSize;
    CReadOptions slowOptions;
    slowOptions.tinyXmlOnly = true;
    const CReadResult a = ReadCatalogBytes(fast, bytes, fastOptions);
    const CReadResult b = ReadCatalogBytes(slow, bytes, slowOptions);
    if (a.outcome != b.outcome)
        return "outcome";
    if (RecordsFrom(fast, fast.GetHeadPosition()) != RecordsFrom(slow, slow.GetHeadPosition()))
        return "records";
    // Both lists hold "before" first: the first record read is either none or the second.
    const auto place = [](const CItemList& list, POSITION first) {
        return !first ? 0 : first == list.Next(list.GetHeadPosition()) ? 1 : 2;
    };
    if (place(fast, a.first) != place(slow, b.first))
        return "first record";
    if (a.damaged != b.damaged || a.damageOffset != b.damageOffset)
        return "damage";
    if (a.recordsRead != b.recordsRead)
        return "records read";
    if (a.reason != b.reason)
        return "reason";
    return nullptr;
}

namespace reference_writer {

inline void AppendDecimal(QByteArray& out, qint64 value)
{
    out.append(QByteArray::number(value));
}

inline void AppendEscaped(QByteArray& out, const QByteArray& text)
{
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '&') {
            out.append("&amp;");
        } else if (c == '<') {
            out.append("&lt;");
        } else if (c == '>') {
            out.append("&gt;");
        } else if (c == '"') {
            out.append("&quot;");
        } else if (c == '\'') {
            out.append("&apos;");
        } else if (c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            const char reference[] = {'&', '#', 'x', hex[c >> 4], hex[c & 0xF], ';'};
            out.append(reference, sizeof(reference));
        } else {
            out.append(ch);
        }
    }
}

}  // namespace reference_writer

inline QByteArray FormatCatalogReference(const CItemList& list)
{
    QByteArray out("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n");
    if (list.IsEmpty())
        return out.append("<Quandrel version=\"0.1.0.0\" />\r\n");
    out.append("<Quandrel version=\"0.1.0.0\">\r\n");
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        QString name = item.name;
        if (name.isEmpty())
            name = QStringLiteral(" ");
        name.replace(QLatin1Char('|'), QChar(0x00A6));
        name.replace(QChar(0), QChar(0xFFFD));
        QByteArray text = WideToUtf8(name);
        for (const qint64 number : {qint64(item.kind), qint64(item.level), item.size, item.time}) {
            text.append('|');
            reference_writer::AppendDecimal(text, number);
        }
        out.append("    <Item>");
        reference_writer::AppendEscaped(out, text);
        out.append("</Item>\r\n");
    }
    return out.append("</Quandrel>\r\n");
}
