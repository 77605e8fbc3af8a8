/*
 * Checks the catalog file code from both ends: the writer's bytes against golden files, a
 * hand-built TinyXML document and a reference formatter, and the readers against expected
 * outcomes, records, first positions and damage offsets. Records are built as TItem values,
 * appended to a CItemList, and copied out to std::vector<TItem> so that one EXPECT_EQ compares a
 * whole list. Where two reading paths exist, CompareReadPaths is asked whether they agree on the
 * same bytes, at several block sizes. Later tests feed damaged and hostile input to check for
 * crashes, hangs and parse time, and on Unix run loads and searches with little memory.
 */
#include "model/catalog_file.h"
#include "model/search.h"
#include "model/tixml_document_w.h"
#include "model/utf8.h"
#include "tests/fuzz/catalog_reader_check.h"
#include "tests/fuzz/dom_catalog_reader.h"
#include "tests/support/written_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <vector>
#ifdef Q_OS_UNIX
#include "tests/support/little_memory.h"

#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty array, so a missing golden file shows up as a
// mismatch in the comparison rather than as a separate error.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opens and the byte count written equals the array's size, so a short write
// counts as a failure.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Joins the QUANDREL_TEST_DATA folder and the name with "/"; a missing data file gives an empty
// array through ReadAll.
QByteArray TestData(const char* name)
{
    return ReadAll(QStringLiteral(QUANDREL_TEST_DATA "/") + QLatin1String(name));
}

// Sets the five fields one by one, so callers can give any kind or level, including values outside
// the ITEM_ constants.
TItem Item(const QString& name, qint32 kind, qint32 level, qint64 size, qint64 time)
{
    TItem item;
    item.name = name;
    item.kind = kind;
    item.level = level;
    item.size = size;
    item.time = time;
    return item;
}

// Starts at from when it is given, else at the head; GetNext returns the item and advances pos,
// and the loop ends when pos becomes null after the tail.
std::vector<TItem> Records(const CItemList& list, POSITION from = nullptr)
{
    std::vector<TItem> records;
    for (POSITION pos = from ? from : list.GetHeadPosition(); pos;)
        records.push_back(list.GetNext(pos));
    return records;
}

// Appends after whatever the list already holds, in the order given.
void Fill(CItemList& list, const std::vector<TItem>& records)
{
    for (const TItem& item : records)
        list.AddTail(item);
}

// The catalog of the documented example: a catalog and a disk made at 10:30 local time on
// 2008-06-01, a file a.txt and a folder Sub holding b.bin.
void FillExample(CItemList& list)
{
    // Levels 0 to 3 give the nesting: catalog, disk, then a.txt and Sub, then b.bin inside Sub.
    // Sizes add up the same way: Sub's 20 is b.bin's 20, and the catalog's and disk's 30 are 10
    // plus 20.
    Fill(list, {Item("Catalog1", ITEM_CATALOG, 0, 30, 128567898000000000),
                Item("Disk 1", ITEM_DISK, 1, 30, 128567898000000000),
                Item("a.txt", ITEM_FILE, 2, 10, 128557448800000000),
                Item("Sub", ITEM_FOLDER, 2, 20, 128557449120000000),
                Item("b.bin", ITEM_FILE, 3, 20, 128557449120000000)});
}

// Names that stress the escapes and the encoding; none holds "|" or U+0000, so each reads back
// exactly but for the lone surrogates, U+FFFE and U+FFFF, which are written as U+FFFD (see
// AsWritten).
std::vector<TItem> TrickyRecords()
{
    // Besides the names, the fields cover the extremes: qint64 maximum and minimum as size and
    // time, kind 7 and level -3 outside the named kinds, and level 2147483647, the qint32 maximum.
    // The name with U+00EF U+00BB U+00BF spells the bytes of a UTF-8 byte order mark as Latin-1
    // characters, followed by a real U+FEFF.
    return {Item(QStringLiteral("A & B <1>"), ITEM_CATALOG, 0, 0, 0),
            Item(QStringLiteral("Caf\u00e9"), ITEM_DISK, 1, 5, -5),
            Item(QString::fromUtf16(u"\U0001F600 smile"), ITEM_FOLDER, 2,
                 std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()),
            Item(QStringLiteral("tab\there\r\nline"), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("it's \"quoted\""), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("  two  spaces  "), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("&amp; &#; &# &#x &#xZZ; > &#x41; &#65; &lt;"), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("\ufeffbom first"), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("\ufffe\uffff\ufeff"), ITEM_FILE, 3, 1, 2),
            Item(QStringLiteral("trailing backslash\\"), ITEM_FOLDER, 2, 1, 2),
            Item(QStringLiteral("\u00ef\u00bb\u00bf\ufeff\u007f"), 7, -3, 1, 2),
            Item(QString::fromUtf16(u"lone \xD800 and \xDFFF"), ITEM_FILE, 2147483647, 1, 2)};
}

// What reading a written record gives back: the writer's replacements for "|", U+0000, the empty
// name and what XML cannot hold (a lone surrogate, U+FFFE, U+FFFF).
std::vector<TItem> AsWritten(const CItemList& list)
{
    // WrittenName maps each original name to the name the reader yields for it, so a reading test
    // can compare against this list instead of the list that was written.
    std::vector<TItem> records = Records(list);
    for (TItem& item : records)
        item.name = WrittenName(item.name);
    return records;
}

}  // namespace

// ---- writing ----

TEST(CatalogFileWrite, GoldenFiles)
{
    // The example list must format to the golden file byte for byte, declaration and line ends
    // included.
    CItemList example;
    FillExample(example);
    EXPECT_EQ(FormatCatalogFile(example), TestData("example_catalog.xml"));

    // Even with no records the writer emits a whole document, which must match its own golden
    // file.
    CItemList empty;
    EXPECT_EQ(FormatCatalogFile(empty), TestData("empty_catalog.xml"));

    CItemList escapes;
    // Unlike TrickyRecords, this list holds "|" and an empty name, which the writer replaces, plus
    // text that looks like character references, so the golden file pins down each replacement and
    // escape.
    Fill(escapes, {Item("A & B <1>", ITEM_CATALOG, 0, 0, 0),
                   Item(QString::fromUtf16(u"Caf\u00e9 \U0001F600"), ITEM_DISK, 1, 5, -5),
                   Item("tab\there 'q' \"q\"", ITEM_FILE, 2, std::numeric_limits<qint64>::max(),
                        std::numeric_limits<qint64>::min()),
                   Item("a|b", ITEM_FOLDER, 2, 1, 2), Item("", ITEM_FOLDER, 2, 1, 2),
                   Item("&#x41; &#x7C; &#x0; &#x<b &#x1F600;", ITEM_FILE, 3, 1, 2)});
    EXPECT_EQ(FormatCatalogFile(escapes), TestData("escapes_catalog.xml"));
}

// Writes the example to a new path and then over it, checking that the writer leaves the same
// bytes both times and only the one file in the folder.
TEST(CatalogFileWrite, WritesTheFormattedBytesAndSameBytesTwice)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.xml");
    CItemList list;
    FillExample(list);
    QString error;
    // The error text goes into the failure message, so a failed write explains itself.
    ASSERT_TRUE(WriteCatalogFile(list, path, &error)) << error.toStdString();
    const QByteArray first = ReadAll(path);
    EXPECT_EQ(first, TestData("example_catalog.xml"));
    // The second call omits the error argument and overwrites an existing file.
    ASSERT_TRUE(WriteCatalogFile(list, path));
    EXPECT_EQ(ReadAll(path), first);
    // QDir::Files lists every regular file in the folder, so any file the writer created beside
    // c.xml and left behind would appear here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"c.xml"});  // no temporary left
}

// The writer formats records itself; the bytes must be what TinyXML's printer gives for the
// same document, except for names holding "&#x", which that printer copies through as character
// references.
TEST(CatalogFileWrite, MatchesTinyXmlPrinter)
{
    // Records whose names hold "&#x" are dropped before the example is appended, so the remaining
    // list can be compared with the TinyXML document at all.
    CItemList list;
    for (const TItem& item : TrickyRecords()) {
        if (!item.name.ToString().contains(QLatin1String("&#x")))
            list.AddTail(item);
    }
    FillExample(list);

    CTiXmlDocumentW document;
    // Each node is made with new and handed to LinkEndChild, which in TinyXML gives the parent
    // ownership, so nothing here is deleted by hand.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("Quandrel");
    root->SetAttribute("version", "0.1.0.0");
    document.LinkEndChild(root);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        const QString text = QStringLiteral("%1|%2|%3|%4|%5")
                                 .arg(item.name, QString::number(item.kind), QString::number(item.level),
                                      QString::number(item.size), QString::number(item.time));
        auto* element = new TiXmlElement("Item");
        // The record text is converted to UTF-8 first, because the TinyXML text node holds bytes;
        // escaping markup characters is left to TinyXML's printer.
        element->LinkEndChild(new TiXmlText(WideToUtf8(text).constData()));
        root->LinkEndChild(element);
    }
    // Every record of the list is checked, since a single differing byte anywhere fails the
    // comparison.
    EXPECT_EQ(FormatCatalogFile(list), document.PrintToBytes());

    QTemporaryDir dir;
    // Saving the document through SaveFileW must give the same bytes as well, so both of TinyXML's
    // output routes agree with the writer.
    ASSERT_TRUE(document.SaveFileW(dir.filePath("dom.xml")));
    EXPECT_EQ(ReadAll(dir.filePath("dom.xml")), FormatCatalogFile(list));
}

TEST(CatalogFileWrite, FailedWritesAreReportedAndLeaveTheOldFile)
{
    QTemporaryDir dir;
    CItemList list;
    FillExample(list);
    QString error;

    // The parent folder does not exist, so the write must fail and fill in a reason.
    EXPECT_FALSE(WriteCatalogFile(list, dir.filePath("missing/c.xml"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The path names the temporary folder itself.
    EXPECT_FALSE(WriteCatalogFile(list, dir.path(), &error));  // a folder, not a file

#ifdef Q_OS_UNIX
    // Writes that fail half way (the file size limit stands in for a full disk), both for a file
    // small enough to be written only when it is committed and for a large one.
    const QString path = dir.filePath("c.xml");
    // Known old contents let the loop below check that a failed write never replaces or truncates
    // the existing file.
    ASSERT_TRUE(WriteAll(path, "old contents"));
    CItemList large;
    // The 5000 records make a file many times the 100-byte limit set below; the example list is
    // over it too.
    for (int i = 0; i < 5000; ++i)
        large.AddTail(Item(QStringLiteral("file %1").arg(i), ITEM_FILE, 3, i, i));
    for (const CItemList* written : {&list, &large}) {
        // The soft file size limit is lowered to 100 bytes for this one call and then restored
        // from the saved copy.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 100;
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the
        // process, so the writer sees an ordinary write error.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        error.clear();
        const bool ok = WriteCatalogFile(*written, path, &error);
        // The limit and the handler are put back right after the call, before any expectation, so
        // the test's own output and later files are not cut off.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok) << written->GetCount();
        // The system's reason, not "Unknown error".
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        // After each failure the old contents must still be there and no second file may remain.
        EXPECT_EQ(ReadAll(path), QByteArray("old contents"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"c.xml"});
    }

    if (geteuid() != 0) {  // permissions do not stop root
        const QString locked = dir.filePath("locked");
        ASSERT_TRUE(QDir().mkdir(locked));
        // Read and search permission without write permission, so creating c.xml inside the folder
        // fails for a non-root user.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(WriteCatalogFile(large, locked + "/c.xml", &error));
        // Write permission is restored so that QTemporaryDir can remove the folder when it goes
        // out of scope.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
#endif
}

// ---- reading ----

TEST(CatalogFileRead, RoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.xml");
    CItemList list;
    // Tricky names first, then the example, so the records after the tricky ones must still be
    // read correctly.
    Fill(list, TrickyRecords());
    FillExample(list);
    ASSERT_TRUE(WriteCatalogFile(list, path));

    CItemList read;
    // The list starts empty, so the first record appended is the head and result.first must be the
    // head position.
    const CReadResult result = ReadCatalogFile(read, path);
    EXPECT_EQ(result.outcome, ReadOutcome::Accepted);
    EXPECT_EQ(result.first, read.GetHeadPosition());
    // Compared with AsWritten, not with list, because some tricky names come back with the
    // writer's replacements.
    EXPECT_EQ(Records(read), AsWritten(list));

    // A second file is appended after the first; its first record is reported.
    const POSITION lastOfFirst = read.GetTailPosition();
    // Reading into a list that already holds records appends; the old tail is saved beforehand so
    // the new first record can be located as its successor.
    const CReadResult second = ReadCatalogFile(read, path);
    EXPECT_EQ(second.outcome, ReadOutcome::Accepted);
    EXPECT_EQ(second.first, read.Next(lastOfFirst));
    // Two full copies, so no record was lost or merged at the join.
    EXPECT_EQ(read.GetCount(), 2 * list.GetCount());

    // Reading an empty catalog is accepted and appends nothing.
    CItemList empty;
    ASSERT_TRUE(WriteCatalogFile(empty, path));
    // An empty catalog is rewritten over the same path; reading it must add nothing and report a
    // null first position.
    const CReadResult none = ReadCatalogFile(read, path);
    EXPECT_EQ(none.outcome, ReadOutcome::Accepted);
    EXPECT_EQ(none.first, nullptr);
    EXPECT_EQ(read.GetCount(), 2 * list.GetCount());
}

// Characters beyond the BMP are written as one four-byte sequence; files from before, which hold
// two three-byte sequences (one per surrogate) instead, read to the same records on both paths.
// A lone surrogate as older files hold it still reads as that surrogate.
TEST(CatalogFileRead, BothFormsOfCharactersBeyondTheBmpReadAlike)
{
    // BOM, declaration, root start tag and CRLF line ends, the same head the writer emits.
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Quandrel version=\"0.1.0.0\">\r\n";
    // Builds a two-record file from the byte forms of two names: the first record has kind 1, the
    // second kind 0 and an extra character after a space.
    const auto file = [&](const QByteArray& smile, const QByteArray& flag) {
        return head + "    <Item>Fotos " + smile + "|1|2|7|8</Item>\r\n    <Item>" + flag +
               " \xF0\xA0\x80\x80|0|3|7|8</Item>\r\n</Quandrel>\r\n";
    };
    const QByteArray fourBytes = file("\xF0\x9F\x98\x80", "\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1");
    // The same characters as in fourBytes, each split into two three-byte sequences, so the flag
    // name takes 12 bytes here against 8 in fourBytes.
    const QByteArray sixBytes =
        file("\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBC\xED\xB7\xB3\xED\xA0\xBC\xED\xB7\xB1");
    const std::vector<TItem> expected = {
        Item(QString::fromUtf16(u"Fotos \U0001F600"), ITEM_FOLDER, 2, 7, 8),
        Item(QString::fromUtf16(u"\U0001F1F3\U0001F1F1 \U00020000"), ITEM_FILE, 3, 7, 8)};
    for (const QByteArray& bytes : {fourBytes, sixBytes}) {
        CItemList read;
        EXPECT_EQ(ReadCatalogBytes(read, bytes).outcome, ReadOutcome::Accepted);
        EXPECT_EQ(Records(read), expected);
        // CompareReadPaths runs both reading paths on the bytes and returns null when they agree,
        // else a description of the difference.
        EXPECT_EQ(CompareReadPaths(bytes), nullptr);
    }
    CItemList written;
    Fill(written, expected);
    // Writing the expected records reproduces fourBytes exactly, so the writer emits the four-byte
    // form.
    EXPECT_EQ(FormatCatalogFile(written), fourBytes);

    CItemList lone;
    // The first name ends in one surrogate half only, and the second name is just x.
    const QByteArray loneFile = file("\xED\xA0\xBD", "x");
    // The outcome is not checked here; the record count and the first name are what matter.
    ReadCatalogBytes(lone, loneFile);
    ASSERT_EQ(lone.GetCount(), 2);
    EXPECT_EQ(lone.GetHead().name.ToString(), QString::fromUtf16(u"Fotos \xD83D"));
    EXPECT_EQ(CompareReadPaths(loneFile), nullptr);
}

// Names that the record text cannot carry as they are still give one record each, in place.
TEST(CatalogFileRead, UnwritableNamesStayOneRecord)
{
    CItemList list;
    Fill(list, {Item("C", ITEM_CATALOG, 0, 0, 0), Item("", ITEM_DISK, 1, 0, 0), Item("a|b||c", ITEM_FOLDER, 2, 3, 4),
                Item(QString("nul") + QChar(0) + "x", ITEM_FILE, 3, 5, 6),
                Item("&#x7C;&#x0;&#x41;", ITEM_FILE, 3, 7, 8)});
    CItemList read;
    ASSERT_EQ(ReadCatalogBytes(read, FormatCatalogFile(list)).outcome, ReadOutcome::Accepted);
    // Each writer replacement traced: the empty name reads back as one space, each "|" as U+00A6,
    // so "a|b||c" gives a, U+00A6, b, U+00A6, U+00A6, c, and U+0000 as U+FFFD.
    const std::vector<TItem> expected = {
        Item("C", ITEM_CATALOG, 0, 0, 0), Item(" ", ITEM_DISK, 1, 0, 0),
        Item(QString::fromUtf16(u"a\u00a6b\u00a6\u00a6c"), ITEM_FOLDER, 2, 3, 4),
        Item(QString::fromUtf16(u"nul\ufffdx"), ITEM_FILE, 3, 5, 6),
        Item("&#x7C;&#x0;&#x41;", ITEM_FILE, 3, 7, 8)};  // the text of a reference stays text
    EXPECT_EQ(Records(read), expected);
}

TEST(CatalogFileRead, OutcomesAndRecords)
{
    // The writer's own head and root line, so each case only needs to supply what differs.
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
    const QByteArray root = "<Quandrel version=\"0.1.0.0\">\r\n";
    const QByteArray tail = "</Quandrel>\r\n";
    const auto catalog = [&](const QByteArray& items) { return head + root + items + tail; };
    const ReadOutcome ok = ReadOutcome::Accepted;
    const ReadOutcome message = ReadOutcome::RejectedWithMessage;
    const ReadOutcome silent = ReadOutcome::RejectedSilently;

    // The numbers case shows how fields are parsed: "12abc" gives 12, "abc" gives 0, "
    // 99999999999999999999" saturates to the qint64 maximum, 2147483648 and -2147483649 clamp to
    // the qint32 range, and "+7" gives 7. The pieces case shows that empty fields are skipped, at
    // least five fields are needed and any after the fifth are ignored.
    const struct {
        const char* what;
        QByteArray file;
        // A missing version, or a root start tag cut before anything follows it, is rejected
        // silently; no root, a different root name or case, and a different version are rejected
        // with a message.
        ReadOutcome outcome;
        // The records expected after the "before" record that each read starts with; empty when
        // the file adds none.
        std::vector<TItem> records;
    } cases[] = {
        {"empty file", "", message, {}},
        {"plain text", "just some text\r\n", message, {}},
        {"only a declaration", head, message, {}},
        {"other root name", head + "<Catalog version=\"0.1.0.0\"><Item>a|0|2|1|2</Item></Catalog>", message, {}},
        {"root name in other case", head + "<quandrel version=\"0.1.0.0\"><Item>a|0|2|1|2</Item></quandrel>",
         message, {}},
        {"no version", head + "<Quandrel><Item>a|0|2|1|2</Item></Quandrel>", silent, {}},
        {"other version", head + "<Quandrel version=\"0.1.0.1\"><Item>a|0|2|1|2</Item></Quandrel>", message, {}},
        {"version by reference", "<Quandrel version='0.1.0.&#x30;'><Item>a|0|2|1|2</Item></Quandrel>", ok,
         {Item("a", 0, 2, 1, 2)}},
        {"no declaration, comment first", "<!-- c --><Quandrel version=\"0.1.0.0\"><Item>a|0|2|1|2</Item></Quandrel>",
         ok, {Item("a", 0, 2, 1, 2)}},
        {"other encoding declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + root +
                                        "<Item>Caf\xC3\xA9|0|2|1|2</Item>" + tail,
         ok, {Item(QStringLiteral("Caf\u00e9"), 0, 2, 1, 2)}},
        {"empty root", head + "<Quandrel version=\"0.1.0.0\" />", ok, {}},
        {"pieces", catalog("<Item>a|0|2|1|2|extra</Item><Item>|b||0|2|1|2|</Item><Item>c|0|2|1</Item>"
                           "<Item>|0|2|1|2</Item><Item></Item><Item/><Item>  </Item>"),
         ok, {Item("a", 0, 2, 1, 2), Item("b", 0, 2, 1, 2)}},
        {"numbers", catalog("<Item>n|-5|12abc|abc| 99999999999999999999</Item><Item>m|2147483648|-2147483649|"
                            "-9223372036854775808|+7</Item>"),
         ok, {Item("n", -5, 12, 0, std::numeric_limits<qint64>::max()),
              Item("m", 2147483647, -2147483647 - 1, std::numeric_limits<qint64>::min(), 7)}},
        {"white space kept", catalog("<Item>  My  Photos |1|2|3|4</Item><Item>\tx|1|2|3|4</Item>"), ok,
         {Item("  My  Photos ", 1, 2, 3, 4), Item("\tx", 1, 2, 3, 4)}},
        {"entities and references", catalog("<Item>A &amp; B &lt;1&gt; &quot;&apos;&#x09;&#233;|0|2|1|2</Item>"),
         ok, {Item(QStringLiteral("A & B <1> \"'\t\u00e9"), 0, 2, 1, 2)}},
        {"elements before the first Item are ignored, any after it are read",
         catalog("<Record>x|0|2|1|2</Record><Item>a|0|2|1|2</Item><Record>b|0|2|1|2</Record>"), ok,
         {Item("a", 0, 2, 1, 2), Item("b", 0, 2, 1, 2)}},
        {"first node must be text", catalog("<Item><!-- c -->a|0|2|1|2</Item><Item><![CDATA[b<|0|2|1|2]]></Item>"
                                            "<Item>c|0|2<b/>|1|2</Item>"),
         ok, {Item("b<", 0, 2, 1, 2)}},
        {"nested elements are passed over",
         catalog("<Item>a|0|2|1|2<x><y/><z>t</z></x></Item><Item>b|0|2|1|2</Item>"), ok,
         {Item("a", 0, 2, 1, 2), Item("b", 0, 2, 1, 2)}},
        {"records in any order", catalog("<Item>f|0|3|1|2</Item><Item>d|3|1|1|2</Item>"), ok,
         {Item("f", 0, 3, 1, 2), Item("d", 3, 1, 1, 2)}},
        {"cut short inside a record", head + root + "<Item>a|0|2|1|2</Item>\r\n    <Item>b|0|2|1|12", ok,
         {Item("a", 0, 2, 1, 2)}},
        {"cut short after a record", head + root + "<Item>a|0|2|1|2</Item>\r\n", ok, {Item("a", 0, 2, 1, 2)}},
        {"wrong end tag", catalog("<Item>a|0|2|1|2</Item><Item>b|0|2|1|2</Itemx><Item>c|0|2|1|2</Item>"), ok,
         {Item("a", 0, 2, 1, 2)}},
        // An attribute is kept only when something follows it.
        {"cut in the root's start tag", head + "<Quandrel version=\"0.1.0.0\"", silent, {}},
        {"cut after the root's start tag", head + "<Quandrel version=\"0.1.0.0\">", ok, {}},
        {"zero byte ends the text", head + root + "<Item>a|0|2|1|2</Item>" + QByteArray("\0<Item>", 7) +
                                        "b|0|2|1|2</Item>" + tail,
         ok, {Item("a", 0, 2, 1, 2)}},
        {"a bad sequence never swallows the separator after it",
         catalog("<Item>x\xE2\x82|0|2|1|2</Item><Item>\xFF|0|2|1|2</Item><Item>y\xF0\x9F\x98|0|2|1|2</Item>"), ok,
         {Item(QStringLiteral("x\ufffd"), 0, 2, 1, 2), Item(QStringLiteral("\ufffd"), 0, 2, 1, 2),
          Item(QStringLiteral("y\ufffd"), 0, 2, 1, 2)}},
        {"sequence cut by the end of the text", root + "<Item>a|0|2|1|2\xE2</Item>" + tail, ok,
         {Item("a", 0, 2, 1, 2)}},
    };
    // Every case reads into a list that already holds one record, so a rejected or partial read
    // must leave that record untouched and in front.
    for (const auto& c : cases) {
        CItemList list;
        list.AddTail(Item("before", ITEM_CATALOG, 0, 0, 0));
        const CReadResult result = ReadCatalogBytes(list, c.file);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        std::vector<TItem> expected = {Item("before", ITEM_CATALOG, 0, 0, 0)};
        expected.insert(expected.end(), c.records.begin(), c.records.end());
        EXPECT_EQ(Records(list), expected) << c.what;
        // The first position is null when nothing was appended, else the node right after
        // "before".
        EXPECT_EQ(result.first, c.records.empty() ? nullptr : list.Next(list.GetHeadPosition())) << c.what;

        // The same through a file.
        QTemporaryDir dir;
        ASSERT_TRUE(WriteAll(dir.filePath("c.xml"), c.file));
        CItemList fromFile;
        EXPECT_EQ(ReadCatalogFile(fromFile, dir.filePath("c.xml")).outcome, c.outcome) << c.what;
        EXPECT_EQ(Records(fromFile), c.records) << c.what;
    }

    CItemList list;
    // A path that does not exist and a path that is a folder both give a rejection with a message.
    EXPECT_EQ(ReadCatalogFile(list, "/nonexistent/catalog.xml").outcome, message);
    QTemporaryDir dir;
    EXPECT_EQ(ReadCatalogFile(list, dir.path()).outcome, message);  // a folder
    // Neither rejection appended anything to the list.
    EXPECT_EQ(list.GetCount(), 0);
}

// The incremental reader against a plain parse of the whole document, on texts that exercise
// TinyXML's less obvious rules.
TEST(CatalogFileRead, AgreesWithAFullDomParse)
{
    const QByteArray root = "<Quandrel version=\"0.1.0.0\">";
    // Covers a BOM inside a name, a broken sequence before "<", a Latin-1 declaration over UTF-8
    // bytes, a DOCTYPE, unquoted and duplicate attributes, unknown entities, cut CDATA and
    // comments, content after the root's end, and numbers in and out of the writer's form.
    const QByteArray texts[] = {
        root + "<Item>a|0|2|1|2</Item></Quandrel>",
        "\xEF\xBB\xBF" + root + "<Item>\xEF\xBB\xBF|0|2|1|2</Item><Item>\xE2<|0|2|1|2</Item></Quandrel>",
        root + "<Item>\xE2<|0|2|1|2</Item><Item>b|1|1|1|1</Item></Quandrel>",
        "<?xml encoding='latin1'?>" + root + "<Item>\xE2<|0|2|1|2</Item><Item>&#x1F600;|1|1|1|1</Item></Quandrel>",
        "<?XML version='1.0'?><!DOCTYPE x [<!ENTITY a 'b'>]>" + root + "<Item>a|0|2|1|2</Item>",
        root + "text<Item a='1' b=\"2\" c=3>x|0|2|1|2</Item><Item a='1' a='2'>y|0|2|1|2</Item>",
        root + "<Item>x|0|2|1|2</Item >",
        root + "<Item>&#x;|0|2|1|2</Item><Item>&unknown;|0|2|1|2</Item>",
        root + "<Item><![CDATA[]]></Item><Item><![CDATA[a|0|2|1|2",
        root + "<Item>a|0|2|1|2<!-- cut",
        root + "<Item>a|0|2|1|2</Item><Item>b|0|2|1|2<x>",
        root + "<Item>a|0|2|1|2</Item></Quandrel><Item>b|0|2|1|2</Item>",
        root + "<Item>a|0|2|1|2</Item><?xml bad <Item>b|0|2|1|2</Item>",
        root + "<Item>a|0|2|1|2</Item>< Item>b</Item><Item>c|0|2|1|2</Item>",
        root + "<Item>\xF0\x9F\x98\x80|0|2|1|2</Item><Item>\xC0\x80|0|2|1|2</Item>",
        "  \r\n" + root + "\r\n  <Item>   |0|2|1|2</Item>\r\n  <Item>&#x20;a|0|2|1|2</Item></Quandrel>",
        // Numbers in and out of the writer's form, in its layout.
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + root +
            "\r\n    <Item>n|12345678|123456789012345678|1234567a|-00000000</Item>"
            "\r\n    <Item>m|+5| 5|99999999999999999999|1234567\xC3\xA9</Item>"
            "\r\n    <Item>k|-2147483649|123456789012|-123456789012345678|12345678x1234567</Item>"
            "\r\n    <Item>l|1234567890123456789|-|--5|9223372036854775808</Item>\r\n</Quandrel>\r\n",
    };
    // The incremental reader runs with keepCutElement set for this comparison, unlike the default
    // reads in OutcomesAndRecords.
    CReadOptions keepCut;
    keepCut.keepCutElement = true;
    for (const QByteArray& text : texts) {
        CItemList incremental;
        CItemList dom;
        const CReadResult a = ReadCatalogBytes(incremental, text, keepCut);
        const CReadResult b = ReadCatalogWithDom(dom, text);
        // Outcome and records must both match; the text is printed on failure so the case can be
        // found.
        EXPECT_EQ(a.outcome, b.outcome) << text.toStdString();
        EXPECT_EQ(Records(incremental), Records(dom)) << text.toStdString();
    }
}

// ---- the fast path and the buffered writer against their references ----

namespace {

// `count` records with awkward names: non-ASCII, surrogate pairs and lone surrogates, markup
// characters, "|", U+0000, control characters, the text of escapes, empty names, leading and
// trailing spaces, and now and then a long one.
void FillAwkward(CItemList& list, int count)
{
    // Pieces that each test one rule: multibyte characters of every UTF-8 length, a surrogate
    // pair, lone surrogates, markup characters, "|", escape text, CRLF, U+FEFF, U+FFFF, U+00A6
    // (the reader's replacement for "|"), and "]]>".
    static const char16_t* const fragments[] = {
        u"plain", u"Caf\u00e9", u"\u65e5\u672c\u8a9e", u"\U0001F600", u"\xD800", u"\xDC00x", u"&", u"<", u">",
        u"\"", u"'", u"|", u"||", u"\t", u"\r\n", u"&amp;", u"&#x41;", u"&#x0;", u" ", u"\ufeff", u"\uffff",
        u"\u00a6", u"\u007f", u"\u0080", u"\u07ff", u"\u0800", u"]]>", u"\u00ef\u00bb\u00bf"};
    constexpr int kFragments = sizeof(fragments) / sizeof(fragments[0]);
    // A fixed seed makes every run build the same list, so a failure can be reproduced.
    quint32 seed = 2024;
    const auto next = [&seed] {
        // One linear congruential step modulo 2^32 through unsigned overflow; the shift drops the
        // low 8 bits and returns values below 2^24.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < count; ++i) {
        QString name;
        // i % 16 picks the shape: 0 empty, 1 a leading U+0000, 2 spaces around the text, 3 a long
        // run, and 4 to 15 random fragments.
        switch (i % 16) {
        case 0:
            break;  // empty
        case 1:
            name = QString(QChar(0)) + QStringLiteral("nul");
            break;
        case 2:
            name = QStringLiteral("  spaces around  ");
            break;
        case 3:
            // The long run is 5000 letters when i % 10000 is 3, so at i = 3, 10003 and so on, else
            // 300; for i = 3 that is 5000 times 'd'.
            name = QString(i % 10000 == 3 ? 5000 : 300, QChar(u'a' + i % 26));
            break;
        default:
            // Zero to four fragments, then the index, so every random name ends in its own number.
            for (quint32 k = next() % 5; k > 0; --k)
                name += QString::fromUtf16(fragments[next() % kFragments]);
            name += QString::number(i);
        }
        // Sizes are negative when i % 3 is 0, else the 24-bit value times 1000000007, below about
        // 1.7e16 and well within qint64; times are a fixed base plus a value below 2^24.
        TItem item = Item(name, static_cast<qint32>(next() % 4), static_cast<qint32>(next() % 6),
                          static_cast<qint64>(next()) * (i % 3 == 0 ? -1 : 1000000007LL),
                          128557448800000000LL + next());
        // Every thousandth record, i = 7, 1007 and so on, gets the extreme values of size, time
        // and kind.
        if (i % 1000 == 7) {
            item.size = std::numeric_limits<qint64>::min();
            item.time = std::numeric_limits<qint64>::max();
            item.kind = std::numeric_limits<qint32>::min();
        }
        list.AddTail(item);
    }
}


}  // namespace

TEST(CatalogFileWrite, BufferedWriterMatchesTheReferenceFormatter)
{
    CItemList empty;
    // The buffered formatter must give the same bytes as FormatCatalogReference, starting with the
    // empty list.
    EXPECT_EQ(FormatCatalogFile(empty), FormatCatalogReference(empty));
    CItemList tricky;
    Fill(tricky, TrickyRecords());
    EXPECT_EQ(FormatCatalogFile(tricky), FormatCatalogReference(tricky));
    // Many records, so that the output crosses its chunks, and names longer than a chunk.
    CItemList awkward;
    FillAwkward(awkward, 100000);
    // 1048576 ampersands, each written as the five bytes of &amp;, give a single name of about 5
    // MB.
    awkward.AddTail(Item(QString(1 << 20, QChar(u'&')), ITEM_FILE, 2, 1, 2));
    // 400000 euro signs at three UTF-8 bytes each give a name of 1.2 MB.
    awkward.AddTail(Item(QString(400000, QChar(0x20AC)), ITEM_FILE, 2, 1, 2));
    EXPECT_EQ(FormatCatalogFile(awkward), FormatCatalogReference(awkward));
}

// Files in the writer's layout are read by the fast path to their end, and give what the
// TinyXML-based reader alone gives.
TEST(CatalogFileFastPath, ReadsWrittenFilesAsTheTinyXmlReaderDoes)
{
    CItemList awkward;
    FillAwkward(awkward, 100000);
    const QByteArray big = FormatCatalogFile(awkward);
    CItemList example;
    FillExample(example);
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"example golden file", TestData("example_catalog.xml")},
        {"escapes golden file", TestData("escapes_catalog.xml")},
        {"empty golden file", TestData("empty_catalog.xml")},
        {"empty root, then more", TestData("empty_catalog.xml") + "<Item>a|0|2|1|2</Item></Quandrel>"},
        {"example as written", FormatCatalogFile(example)},
        {"awkward names", big},
    };
    for (const auto& c : cases) {
        // Block size 0 is the reader's default; 100 and 4096 are set explicitly to force block
        // boundaries.
        for (const qint64 block : {qint64(0), qint64(100), qint64(4096)}) {
            // handOverAt receives the byte offset where the fast path handed over, or -1 when it
            // read to the end; 0 is only the starting value.
            qint64 handOver = 0;
            CReadOptions options;
            options.blockSize = block;
            options.handOverAt = &handOver;
            CItemList list;
            const CReadResult result = ReadCatalogBytes(list, c.file, options);
            EXPECT_EQ(result.outcome, ReadOutcome::Accepted) << c.what;
            EXPECT_FALSE(result.damaged) << c.what;
            // Only the default block size must carry the fast path through to the end; smaller
            // blocks may hand over early.
            if (block == 0) {  // small blocks cannot hold every line
                EXPECT_EQ(handOver, -1) << c.what;
            }
            EXPECT_EQ(CompareReadPaths(c.file, block), nullptr) << c.what << " block " << block;
        }
    }
    CItemList read;
    ReadCatalogBytes(read, big);
    // Reading the large file on its own must give back the awkward names as the writer rewrote
    // them.
    EXPECT_EQ(Records(read), AsWritten(awkward));

    // The same through a file, with its progress reports.
    QTemporaryDir dir;
    const QString path = dir.filePath("c.xml");
    ASSERT_TRUE(WriteCatalogFile(awkward, path));
    EXPECT_EQ(ReadAll(path), big);
    std::vector<qint64> reports;
    CItemList fromFile;
    // The progress callback receives the bytes done and the file's size; the reports must rise,
    // end at the size and number at least three.
    const CReadResult result = ReadCatalogFile(fromFile, path, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, big.size());
        reports.push_back(done);
    });
    EXPECT_EQ(result.outcome, ReadOutcome::Accepted);
    // recordsRead counts the records appended, which here is every awkward record.
    EXPECT_EQ(result.recordsRead, awkward.GetCount());
    EXPECT_EQ(Records(fromFile), Records(read));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), big.size());
}

// Wherever a written file departs from the writer's layout (cut, a byte changed, a byte put in),
// the fast path hands over and the result is still exactly the TinyXML-based reader's: outcome,
// records, damage and its offset.
TEST(CatalogFileFastPath, HandsOverAtAnyDepartureWithTheSameResult)
{
    CItemList list;
    Fill(list, TrickyRecords());
    FillExample(list);
    // An empty name and a name with "|" add the writer's replacements to the lines that get
    // changed below.
    list.AddTail(Item("", ITEM_FILE, 3, 1, 2));
    list.AddTail(Item("a|b", ITEM_FILE, 3, 1, 2));
    const QByteArray file = FormatCatalogFile(list);
    int handedOver = 0;
    // For every byte offset, five variants: cut just before it, a zero byte, a different letter, a
    // "<", and an inserted space.
    for (qsizetype i = 0; i < file.size(); ++i) {
        QByteArray changed[] = {file.left(i), file, file, file, file};
        changed[1][i] = '\0';
        // x becomes y when the byte already is x, so the byte always changes.
        changed[2][i] = changed[2][i] == 'x' ? 'y' : 'x';
        changed[3][i] = '<';
        changed[4].insert(i, ' ');
        for (const QByteArray& text : changed) {
            // The default block and one of 64 to 100 bytes that shifts with i, so the changes land
            // at different places relative to block edges.
            for (const qint64 block : {qint64(0), qint64(64) + i % 37}) {
                const char* differs = CompareReadPaths(text, block);
                EXPECT_EQ(differs, nullptr) << "at " << i << ": " << (differs ? differs : "") << "\n"
                                            << text.toStdString();
            }
        }
        qint64 handOver = 0;
        CReadOptions options;
        options.handOverAt = &handOver;
        CItemList read;
        ReadCatalogBytes(read, changed[2], options);
        // Counts the offsets where the changed letter made the fast path hand over.
        handedOver += handOver >= 0;
    }
    EXPECT_GT(handedOver, file.size() / 2);  // the changes were not all read past

    // Other line ends and indentation, a record in other markup, the root's end tag with a space:
    // read by the other reader from that line on.
    const QByteArray changes[][2] = {
        {"</Item>\r\n    <Item>Sub", "</Item>\n    <Item>Sub"},
        {"    <Item>a.txt", "  <Item>a.txt"},
        {"<Item>a.txt|0|2|10|128557448800000000</Item>", "<Item><![CDATA[a.txt|0|2|10|128557448800000000]]></Item>"},
        {"<Item>a.txt", "<Item a='1'>a.txt"},
        {"</Quandrel>", "</Quandrel >"},
        {"&amp;", "&#38;"},
        {"&#x09;", "\t"},
    };
    const QByteArray written = FormatCatalogFile(list);
    for (const auto& change : changes) {
        QByteArray text = written;
        // The ASSERT fails if the writer's output no longer holds the piece, so a change in layout
        // cannot make this loop test nothing.
        ASSERT_TRUE(text.contains(change[0])) << change[0].toStdString();
        text.replace(change[0], change[1]);
        EXPECT_EQ(CompareReadPaths(text), nullptr) << change[1].toStdString();
    }
}

// A big written file damaged near its end: the records before the damage come from the fast path,
// the rest from the other reader, as one result.
TEST(CatalogFileFastPath, DamagedBigFiles)
{
    CItemList awkward;
    FillAwkward(awkward, 20000);
    const QByteArray file = FormatCatalogFile(awkward);
    // The damage sits 5000 bytes before the end of the file.
    const qsizetype late = file.size() - 5000;
    QByteArray withZero = file;
    withZero[late] = '\0';
    QByteArray longLine = file;
    // Inserts 3 MiB of n right after "<Item>" of the first record at or past late; the 6 skips the
    // tag.
    longLine.insert(file.indexOf("<Item>", late) + 6, QByteArray(3 << 20, 'n'));
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"cut", file.left(late)},
        {"zero byte", withZero},
        {"a line longer than a block", longLine},
    };
    for (const auto& c : cases) {
        qint64 handOver = 0;
        CReadOptions options;
        options.handOverAt = &handOver;
        CItemList list;
        const CReadResult result = ReadCatalogBytes(list, c.file, options);
        // Hand-over must come no earlier than about 200 bytes before the damage, and more than
        // 19000 of the 20000 records must be read.
        EXPECT_GT(handOver, late - 200) << c.what;
        EXPECT_GT(result.recordsRead, 19000) << c.what;
        EXPECT_EQ(CompareReadPaths(c.file), nullptr) << c.what;
        // Checked at the default block size and at 64 KiB.
        EXPECT_EQ(CompareReadPaths(c.file, 1 << 16), nullptr) << c.what;
    }
}

// A catalog file is outside input: damaged or hostile files are rejected or read as far as they
// are sound, never crash and never hang.
TEST(CatalogFileRead, HostileFiles)
{
    const QByteArray root = "<Quandrel version=\"0.1.0.0\">";
    const QByteArray record = "<Item>a|0|2|1|2</Item>";
    // Repeats a tag depth times without closing it, giving nesting as deep as depth.
    const auto nested = [](int depth, const QByteArray& open) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += open;
        return text;
    };
    QByteArray garbage(1 << 16, '\0');
    // Every byte is in the range 1 to 251, so the garbage never holds a zero byte, which would end
    // the text early.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919 + 13) % 251 + 1);

    const struct {
        const char* what;
        QByteArray file;
        ReadOutcome outcome;
        int records;
    } cases[] = {
        {"deep nesting before the root", nested(100000, "<a>"), ReadOutcome::RejectedWithMessage, 0},
        {"deep nesting in the root", root + record + nested(100000, "<a>"), ReadOutcome::Accepted, 1},
        {"deep nesting in a record", root + record + "<Item>b|0|2|1|2" + nested(100000, "<a>") + "</Item>" + record,
         ReadOutcome::Accepted, 1},
        {"nesting just within the limit",
         root + "<Item>b|0|2|1|2" + nested(CTiXmlDocumentW::kMaxNestingDepth - 1, "<a>") +
             nested(CTiXmlDocumentW::kMaxNestingDepth - 1, "</a>") + "</Item>" + record,
         ReadOutcome::Accepted, 2},
        {"binary garbage", garbage, ReadOutcome::RejectedWithMessage, 0},
        {"binary garbage in the root", root + record + garbage, ReadOutcome::Accepted, 1},
        {"huge name", root + "<Item>" + QByteArray(20 << 20, 'n') + "|0|2|1|2</Item>" + record,
         ReadOutcome::Accepted, 2},
        {"invalid UTF-8 tail", root + record + "<Item>\xF4\xFF\xC3", ReadOutcome::Accepted, 1},
        {"many unclosed attributes", root + "<Item" + nested(10000, " a='") , ReadOutcome::Accepted, 0},
    };
    for (const auto& c : cases) {
        CItemList list;
        // Only outcome and record count are checked; getting here at all shows there was no crash
        // or hang.
        const CReadResult result = ReadCatalogBytes(list, c.file);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(list.GetCount(), c.records) << c.what;
    }
}

// Where a file is damaged, the reader says so, with the records read before the damage and the
// byte offset of the first thing it could not read.
TEST(CatalogFileRead, ReportsDamage)
{
    const QByteArray root = "<Quandrel version=\"0.1.0.0\">";
    const QByteArray record = "<Item>a|0|2|1|2</Item>";
    // With root 28 bytes and record 22, a record cut short reports offset 50, where the cut record
    // starts, while a cut after a whole record reports 52, the end of the text.
    const struct {
        const char* what;
        QByteArray file;
        qint64 records;
        qint64 offset;  // -1: not damaged; -2: damaged somewhere
    } cases[] = {
        {"whole", root + record + record + "</Quandrel>\r\n", 2, -1},
        {"whole, end tag with space", root + record + "</Quandrel >", 1, -1},
        {"empty root", "<Quandrel version=\"0.1.0.0\" />", 0, -1},
        {"skipped short records are no damage", root + "<Item>a|0</Item>" + record + "</Quandrel>", 1, -1},
        {"cut inside a record", root + record + "<Item>b|0|2", 1, root.size() + record.size()},
        {"cut after a record", root + record + "\r\n", 1, root.size() + record.size() + 2},
        {"cut in the root's start tag after its version", "<Quandrel version=\"0.1.0.0\" x", 0, 0},
        {"wrong end tag of a record", root + record + "<Item>b|0|2|1|2</Itemx>" + record, 1,
         root.size() + record.size()},
        {"wrong end tag of the root", root + record + "</Other>" + record, 1, root.size() + record.size()},
        {"zero byte", root + record + QByteArray("\0", 1) + record + "</Quandrel>", 1, root.size() + record.size()},
        {"nesting too deep", root + record + "<Item>" + QByteArray(300 * 3, 'x').replace("xxx", "<a>"), 1,
         root.size() + record.size()},
        {"cut comment", root + record + "<!-- c", 1, -2},
    };
    for (const auto& c : cases) {
        CItemList list;
        const CReadResult result = ReadCatalogBytes(list, c.file);
        EXPECT_EQ(result.outcome, ReadOutcome::Accepted) << c.what;
        EXPECT_EQ(result.recordsRead, c.records) << c.what;
        EXPECT_EQ(list.GetCount(), c.records) << c.what;
        // Damage is reported for every case except those with offset -1.
        EXPECT_EQ(result.damaged, c.offset != -1) << c.what;
        if (c.offset != -2) {
            EXPECT_EQ(result.damageOffset, c.offset) << c.what;
        }
    }
}

// Every hostile shape of 1 MB is read or rejected in well under a second: parsing is linear.
TEST(CatalogFileRead, HostileShapesTakeLinearTime)
{
    // 1 MiB per case; repeat appends whole units until the text reaches that size, so it ends
    // between kSize and kSize plus one unit.
    constexpr int kSize = 1 << 20;
    const QByteArray root = "<Quandrel version=\"0.1.0.0\">";
    const auto repeat = [](const QByteArray& unit) {
        QByteArray text;
        text.reserve(kSize + unit.size());
        while (text.size() < kSize)
            text += unit;
        return text;
    };
    QByteArray manyAttributes = "<Item";
    QByteArray manyRootAttributes = "<Quandrel version=\"0.1.0.0\"";
    // Each attribute has its own name, a0, a1 and so on, and the same list fills both a record and
    // the root.
    for (int i = 0; manyAttributes.size() < kSize; ++i) {
        const QByteArray attribute = " a" + QByteArray::number(i) + "='v'";
        manyAttributes += attribute;
        manyRootAttributes += attribute;
    }
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"many attributes on a record", root + manyAttributes + ">a|0|2|1|2</Item></Quandrel>"},
        {"many attributes on the root", manyRootAttributes + "><Item>a|0|2|1|2</Item></Quandrel>"},
        {"many attributes, cut", root + manyAttributes},
        {"many records", root + repeat("<Item>a|0|2|1|2</Item>") + "</Quandrel>"},
        {"many empty elements", root + repeat("<I/>")},
        {"deep nesting", root + "<Item>" + repeat("<a>")},
        {"deep nesting before the root", repeat("<a>")},
        {"many comments", root + repeat("<!--c-->")},
        {"many comments before the root", repeat("<!--c-->") + root},
        {"many declarations", repeat("<?xml version='1.0'?>") + root},
        {"many unknown nodes", root + repeat("<!x>")},
        {"many references", root + "<Item>" + repeat("&#x41;&amp;") + "|0|2|1|2</Item>"},
        {"unterminated references", root + "<Item>" + repeat("&#x4")},
        {"long name", root + "<Item>" + repeat("n") + "|0|2|1|2</Item>"},
        {"long element name", root + "<" + repeat("n") + ">"},
        {"long attribute value", root + "<Item a='" + repeat("v") + "'>a|0|2|1|2</Item>"},
        {"many end tags", root + repeat("</a>")},
        {"many pipes", root + "<Item>" + repeat("|") + "</Item>"},
        {"many CDATA sections", root + "<Item>" + repeat("<![CDATA[x]]>") + "</Item>"},
        {"many text nodes between records", root + repeat("t<Item>a|0|2|1|2</Item>")},
        {"invalid UTF-8", root + "<Item>" + repeat("\xF0\x9F\x98") + "|0|2|1|2</Item>"},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        CItemList list;
        ReadCatalogBytes(list, c.file);
        const qint64 ms = timer.elapsed();
        // Quadratic parsing took tens of seconds here; sanitizer builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        EXPECT_LT(ms, 4000) << c.what;
#else
        // A fixed limit rather than a ratio, since a parse that is linear in the input finishes a
        // 1 MiB text far faster than this.
        EXPECT_LT(ms, 1000) << c.what;
#endif
        // Setting QUANDREL_SHOW_TIMES prints each case's time, whether or not it passed.
        if (qEnvironmentVariableIsSet("QUANDREL_SHOW_TIMES"))
            std::printf("%-40s %lld ms\n", c.what, static_cast<long long>(ms));
    }
}

// fork and RLIMIT_AS: POSIX only.
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Memory running out while a catalog is loaded or searched gives a clear error and
// leaves the list as it was; nothing aborts.
TEST(OutOfMemory, LoadAndSearchFailCleanly)
{
    // Both in the writer's layout, read by the fast path, and in another one, read by TinyXML.
    QTemporaryDir dir;
    for (const bool writerLayout : {true, false}) {
        const QString path = dir.filePath("big.xml");
        {
            // Written line by line, so that no freed heap of the test makes room for the child.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // With the writer's layout the file has the BOM, declaration and four-space indent;
            // without it there is no declaration and no indent.
            const QByteArray indent = writerLayout ? "    " : "";
            if (writerLayout)
                file.write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n");
            file.write("<Quandrel version=\"0.1.0.0\">\r\n" + indent + "<Item>C|2|0|0|0</Item>\r\n" + indent +
                       "<Item>D|3|1|0|0</Item>\r\n");
            // Short names: a record in memory takes more than twice its line in the file.
            for (int i = 0; i < 1000000; ++i)
                file.write(indent + "<Item>f" + QByteArray::number(i) + "|0|2|1|2</Item>\r\n");
            file.write("</Quandrel>\r\n");
        }
        // The file fits, its records do not.
        const int load = RunWithLittleMemory(static_cast<std::size_t>(QFileInfo(path).size()) + (8u << 20), [&] {
            CItemList list;
            list.AddTail(Item("before", ITEM_CATALOG, 0, 0, 0));
            const CReadResult result = ReadCatalogFile(list, path);
            if (result.outcome != ReadOutcome::RejectedWithMessage)
                return result.outcome == ReadOutcome::Accepted ? 10 + static_cast<int>(list.GetCount() / 200000) : 1;
            if (result.reason != QString::fromLocal8Bit(std::strerror(ENOMEM)))
                return 2;
            return list.GetCount() == 1 && list.GetHead().name == QLatin1String("before") ? 0 : 3;
        });
        EXPECT_EQ(load, 0) << writerLayout;
    }

    CItemList names;
    names.AddTail(Item("C", ITEM_CATALOG, 0, 0, 0));
    names.AddTail(Item("D", ITEM_DISK, 1, 0, 0));
    for (int i = 0; i < 200000; ++i)
        names.AddTail(Item(QStringLiteral("hit %1").arg(i), ITEM_FILE, 2, i, i));
    // 200002 records searched under 32 MiB; the sink copies each hit 50 times, so its vector
    // outgrows the memory long before the list is done.
    const int search = RunWithLittleMemory(32u << 20, [&] {
        std::vector<TSearchHit> hits;
        QString error;
        const bool complete = SearchItemList(names, CSearchMatcher(TSearchQuery{}),
                                             [&hits](TSearchHit&& hit) {
                                                 for (int i = 0; i < 50; ++i)  // a greedy sink
                                                     hits.push_back(hit);
                                                 return true;
                                             },
                                             nullptr, &error);
        // The search must report itself incomplete with the ENOMEM text, not abort.
        return !complete && error == QString::fromLocal8Bit(std::strerror(ENOMEM)) ? 0 : 1;
    });
    EXPECT_EQ(search, 0);
}
#endif
