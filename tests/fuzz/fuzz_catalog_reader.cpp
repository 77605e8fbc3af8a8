// Fuzz target for the catalog reader. Besides running it on any bytes (sanitizers watching), it
// checks three properties and stops on the first input that breaks one:
//  - a rejected file leaves the list as it was, and an accepted one reports its first record;
//  - the incremental reader gives what a plain DOM parse of the same text gives;
//  - whatever was read is written and read back as the same records, one for one, names included
//    (with the writer's replacements for "|", U+0000 and the empty name);
//  - the count of records read and the place of any damage are reported.

#include "model/catalog_file.h"
#include "model/tixml_document_w.h"
#include "model/utf8.h"
#include "tests/fuzz/dom_catalog_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<TItem> Records(const CItemList& list, POSITION from)
{
    std::vector<TItem> records;
    for (POSITION pos = from; pos;)
        records.push_back(list.GetNext(pos));
    return records;
}

[[noreturn]] void Fail(const char* property)
{
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// The name as the writer stores it.
QString Writable(QString name)
{
    if (name.isEmpty())
        return QStringLiteral(" ");
    name.replace(QLatin1Char('|'), QChar(0x00A6));
    name.replace(QChar(0), QChar(0xFFFD));
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    CItemList list;
    TItem before;
    before.name = QStringLiteral("before");
    list.AddTail(before);
    const CReadResult result = ReadCatalogBytes(list, bytes);
    if (result.outcome != ReadOutcome::Accepted && (list.GetCount() != 1 || result.first))
        Fail("a rejected file changed the list");
    if (result.recordsRead != list.GetCount() - 1)
        Fail("the number of records read is not reported");
    if (result.damaged != (result.damageOffset >= 0) || result.damageOffset > static_cast<qint64>(size))
        Fail("the damage is not reported inside the file");
    if (result.outcome == ReadOutcome::Accepted && result.first != list.Next(list.GetHeadPosition()))
        Fail("the first record appended is not reported");

    // A DOM parse recurses once per level: compare only where nesting stays within the reader's
    // limit (each level needs a '<').
    if (bytes.count('<') < CTiXmlDocumentW::kMaxNestingDepth) {
        CItemList incremental;
        CItemList dom;
        const CReadResult a = ReadCatalogBytes(incremental, bytes, true);
        const CReadResult b = ReadCatalogWithDom(dom, bytes);
        if (a.outcome != b.outcome)
            Fail("outcome differs from a DOM parse");
        if (Records(incremental, incremental.GetHeadPosition()) != Records(dom, dom.GetHeadPosition()))
            Fail("records differ from a DOM parse");
    }

    if (result.outcome == ReadOutcome::Accepted) {
        const std::vector<TItem> read = Records(list, result.first);
        CItemList back;
        if (ReadCatalogBytes(back, FormatCatalogFile(list)).outcome != ReadOutcome::Accepted)
            Fail("a written file is not accepted");
        const std::vector<TItem> again = Records(back, back.GetHeadPosition());
        if (again.size() != read.size() + 1)
            Fail("a written record does not read back as one record");
        for (std::size_t i = 0; i < read.size(); ++i) {
            const TItem& a = read[i];
            const TItem& b = again[i + 1];
            if (a.kind != b.kind || a.level != b.level || a.size != b.size || a.time != b.time)
                Fail("a written record reads back with other numbers");
            if (b.name != Writable(a.name))
                Fail("a written name reads back changed");
        }
    }

    Utf8ToWide(bytes.constData(), bytes.size());
    return 0;
}
