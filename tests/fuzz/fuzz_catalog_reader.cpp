// Fuzz target for the catalog reader. Besides running it on any bytes (sanitizers watching), it
// checks these properties and stops on the first input that breaks one:
//  - a rejected file leaves the list as it was, and an accepted one reports its first record;
//  - the reader with its fast path gives what the TinyXML-based reader alone gives: outcome,
//    records, damage and count, with the default block and with a small one (lines then cross
//    block ends);
//  - the incremental reader gives what a plain DOM parse of the same text gives;
//  - whatever was read is written and read back as the same records, one for one, names included
//    (with the writer's replacements for "|", U+0000 and the empty name), and the writer's bytes
//    are those of the reference formatter;
//  - the count of records read and the place of any damage are reported.

#include "model/catalog_file.h"
#include "model/tixml_document_w.h"
#include "model/utf8.h"
#include "tests/fuzz/catalog_reader_check.h"
#include "tests/fuzz/dom_catalog_reader.h"
#include "tests/support/written_name.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* property, const char* detail = "")
{
    std::fprintf(stderr, "property broken: %s %s\n", property, detail);
    std::abort();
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

    if (const char* differs = CompareReadPaths(bytes))
        Fail("the fast path differs from the TinyXML reader:", differs);
    if (const char* differs = CompareReadPaths(bytes, 64 + static_cast<qint64>(size % 61)))
        Fail("the fast path with small blocks differs from the TinyXML reader:", differs);

    // A DOM parse recurses once per level: compare only where nesting stays within the reader's
    // limit (each level needs a '<').
    if (bytes.count('<') < CTiXmlDocumentW::kMaxNestingDepth) {
        CItemList incremental;
        CItemList dom;
        CReadOptions keepCut;
        keepCut.keepCutElement = true;
        const CReadResult a = ReadCatalogBytes(incremental, bytes, keepCut);
        const CReadResult b = ReadCatalogWithDom(dom, bytes);
        if (a.outcome != b.outcome)
            Fail("outcome differs from a DOM parse");
        if (RecordsFrom(incremental, incremental.GetHeadPosition()) != RecordsFrom(dom, dom.GetHeadPosition()))
            Fail("records differ from a DOM parse");
    }

    if (result.outcome == ReadOutcome::Accepted) {
        const std::vector<TItem> read = RecordsFrom(list, result.first);
        const QByteArray written = FormatCatalogFile(list);
        if (written != FormatCatalogReference(list))
            Fail("the writer's bytes differ from the reference formatter's");
        CItemList back;
        const CReadResult again = ReadCatalogBytes(back, written);
        if (again.outcome != ReadOutcome::Accepted || again.damaged)
            Fail("a written file is not accepted whole");
        const std::vector<TItem> records = RecordsFrom(back, back.GetHeadPosition());
        if (records.size() != read.size() + 1)
            Fail("a written record does not read back as one record");
        for (std::size_t i = 0; i < read.size(); ++i) {
            const TItem& a = read[i];
            const TItem& b = records[i + 1];
            if (a.kind != b.kind || a.level != b.level || a.size != b.size || a.time != b.time)
                Fail("a written record reads back with other numbers");
            if (b.name != WrittenName(a.name))
                Fail("a written name reads back changed");
        }
    }

    Utf8ToWide(bytes.constData(), bytes.size());
    return 0;
}
