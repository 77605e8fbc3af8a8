#include "export/csv_export.h"
#include "export/html_export.h"
#include "platform/ansi_text.h"
#include "platform/filetime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Add(CItemList& list, const QString& name, qint32 kind, qint32 level, qint64 size)
{
    TItem item;
    item.name = name;
    item.kind = kind;
    item.level = level;
    item.size = size;
    list.AddTail(item);
}

// Two catalogs with two top-level folders each, plus what an export of the top-level folders
// leaves out: files at a disk's root, deeper folders and files.
void FillFixture(CItemList& list)
{
    Add(list, "Music & Film", ITEM_CATALOG, 0, 0);
    Add(list, "Disk 001", ITEM_DISK, 1, 0);
    Add(list, "Tom & Jerry", ITEM_FOLDER, 2, 5368709120LL);
    Add(list, "deep", ITEM_FOLDER, 3, 1);
    Add(list, "deep.txt", ITEM_FILE, 4, 1);
    Add(list, "root.txt", ITEM_FILE, 2, 3);
    Add(list, QString::fromUtf16(u"Caf\u00e9 \U0001F600"), ITEM_FOLDER, 2, 7);
    Add(list, "Second", ITEM_CATALOG, 0, 0);
    Add(list, "D2", ITEM_DISK, 1, 0);
    Add(list, "a;b", ITEM_FOLDER, 2, 1);
    Add(list, "[D_SIZE] <x> \"q\"", ITEM_FOLDER, 2, 2);
}

// "Café 😀" as the CSV file holds it: UTF-8 in the UTF-8 locale of the Linux tests, the ANSI code
// page on Windows (whose conversion win32_csv_test.cpp checks).
const QByteArray kCafeCsv =
#ifdef Q_OS_WIN
    ToAnsiCodePage(QString::fromUtf16(u"Caf\u00e9 \U0001F600"));
#else
    "Caf\xC3\xA9 \xF0\x9F\x98\x80";
#endif

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override { SetFixedNow(1212316200); }  // 2008-06-01 10:30:00 UTC
    void TearDown() override { ClearFixedNow(); }
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(ExportTest, CsvListsTopLevelFoldersPerCatalog)
{
    CItemList list;
    FillFixture(list);
    ASSERT_TRUE(ExportCsv(list, Path("out.csv"), 2, ITEM_FOLDER));
    EXPECT_EQ(ReadAll(Path("out.csv")), QByteArray("Index;Item;Size;Disk;Catalog\r\n"
                                                   "1;Tom & Jerry;5368709120;Disk 001;Music & Film\r\n"
                                                   "2;") + kCafeCsv + ";7;Disk 001;Music & Film\r\n"
                                                   "1;\"a;b\";1;D2;Second\r\n"
                                                   "2;\"[D_SIZE] <x> \"\"q\"\"\";2;D2;Second\r\n");
}

TEST_F(ExportTest, CsvSelection)
{
    CItemList list;
    Add(list, "orphan", ITEM_FILE, 2, 9);  // before any catalog or disk: empty context
    FillFixture(list);
    const struct {
        qint32 deepest;
        qint32 kind;
        QByteArray lines;
    } cases[] = {
        {-1, -1,
         "1;orphan;9;;\r\n"
         "1;Tom & Jerry;5368709120;Disk 001;Music & Film\r\n2;deep;1;Disk 001;Music & Film\r\n"
         "3;deep.txt;1;Disk 001;Music & Film\r\n4;root.txt;3;Disk 001;Music & Film\r\n"
         "5;" + kCafeCsv + ";7;Disk 001;Music & Film\r\n"
         "1;\"a;b\";1;D2;Second\r\n2;\"[D_SIZE] <x> \"\"q\"\"\";2;D2;Second\r\n"},
        {3, ITEM_FILE, "1;orphan;9;;\r\n1;root.txt;3;Disk 001;Music & Film\r\n"},
        {1, -1, ""},  // nothing below a disk is that shallow
        {0, -1, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ExportCsv(list, Path("out.csv"), c.deepest, c.kind));
        EXPECT_EQ(ReadAll(Path("out.csv")), "Index;Item;Size;Disk;Catalog\r\n" + c.lines)
            << c.deepest << " " << c.kind;
    }
    CItemList empty;
    ASSERT_TRUE(ExportCsv(empty, Path("out.csv"), 2, ITEM_FOLDER));
    EXPECT_EQ(ReadAll(Path("out.csv")), QByteArray("Index;Item;Size;Disk;Catalog\r\n"));
}

// A field holding ";", a double quote, CR or LF is quoted (RFC 4180), so no name adds a column
// or a line; every other field is written as it is.
TEST_F(ExportTest, CsvQuotesFieldsThatWouldSplit)
{
    const struct {
        const char* name;
        const char* field;
    } cases[] = {
        {"plain, with comma", "plain, with comma"},
        {"=1+2", "=1+2"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& c : cases) {
        CItemList list;
        Add(list, c.name, ITEM_CATALOG, 0, 0);
        Add(list, c.name, ITEM_DISK, 1, 0);
        Add(list, c.name, ITEM_FOLDER, 2, 1);
        ASSERT_TRUE(ExportCsv(list, Path("out.csv"), 2, ITEM_FOLDER));
        const QByteArray field(c.field);
        EXPECT_EQ(ReadAll(Path("out.csv")),
                  "Index;Item;Size;Disk;Catalog\r\n1;" + field + ";1;" + field + ";" + field + "\r\n")
            << c.name;
    }
}

#ifndef Q_OS_WIN  // Windows: win32_csv_test.cpp
// Lines are converted to the locale's encoding (UTF-8 here, where only a lone surrogate cannot be
// held) and written whole however long they get.
TEST_F(ExportTest, CsvEncodingAndLongLines)
{
    CItemList list;
    const QString longName(5000, QChar(0x00e9));  // 10,000 bytes in UTF-8
    Add(list, "C", ITEM_CATALOG, 0, 0);
    Add(list, longName, ITEM_DISK, 1, 0);
    Add(list, QString::fromUtf16(u"lone \xD800."), ITEM_FOLDER, 2, 1);
    ASSERT_TRUE(ExportCsv(list, Path("out.csv"), 2, ITEM_FOLDER));
    EXPECT_EQ(ReadAll(Path("out.csv")),
              "Index;Item;Size;Disk;Catalog\r\n1;lone \xEF\xBF\xBD.;1;" + longName.toUtf8() + ";C\r\n");
}
#endif

TEST_F(ExportTest, HtmlGoldenFile)
{
    CItemList list;
    FillFixture(list);
    ASSERT_TRUE(ExportHtml(list, Path("out.html"), 2, ITEM_FOLDER, QStringLiteral("a&b <1>.xml")));
    QFile golden(QStringLiteral(QUANDREL_TEST_DATA "/export.html"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray page = ReadAll(Path("out.html"));
    EXPECT_EQ(page, golden.readAll());
    EXPECT_TRUE(page.endsWith("</table></div>\r\n</body></html>"));
    EXPECT_EQ(page.count("\r\n"), page.count('\n'));  // every line end is CR LF
}

TEST_F(ExportTest, HtmlOfAnEmptyListHasNoDataRow)
{
    CItemList list;
    ASSERT_TRUE(ExportHtml(list, Path("out.html"), 2, ITEM_FOLDER, QString()));
    const QByteArray page = ReadAll(Path("out.html"));
    EXPECT_TRUE(page.contains("<title></title>"));
    EXPECT_FALSE(page.contains("<td"));
    EXPECT_TRUE(page.contains("<tr><th>Index</th><th>Item</th><th>Size</th><th>Disk</th><th>Catalog</th></tr>\r\n"
                              "<tr><th colspan=\"5\">Date: 2008-06-01 10:30:00</th></tr>\r\n"
                              "</table></div>\r\n</body></html>"));
}

TEST_F(ExportTest, FailedExportsAreReported)
{
    CItemList list;
    FillFixture(list);
    QString error;
    EXPECT_FALSE(ExportCsv(list, Path("missing/out.csv"), 2, ITEM_FOLDER, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(ExportHtml(list, Path("missing/out.html"), 2, ITEM_FOLDER, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ExportHtml(list, m_dir.path(), 2, ITEM_FOLDER, QString(), &error));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}
