// The CSV file on Windows: lines in the thread's ANSI code page as WideCharToMultiByte converts
// them without flags, written whole however long they get.
#include "export/csv_export.h"
#include "platform/ansi_text.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

TEST(CsvAnsiCodePage, BestFitOrDefaultCharacterForWhatTheCodePageLacks)
{
    if (::GetACP() != 1252)
        GTEST_SKIP() << "the cases are for code page 1252; this system uses " << ::GetACP();
    struct Case {
        const char16_t* text;
        const char* bytes;
    };
    const Case cases[] = {
        {u"plain;text", "plain;text"},
        {u"Caf\u00e9 \u20ac", "Caf\xe9 \x80"},  // in the code page
        {u"\u0101", "a"},                       // a best-fit character
        {u"\u65e5\u672c", "??"},                // the default character
        {u"lone \xD800.", "lone ?."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToAnsiCodePage(QString::fromUtf16(c.text)), QByteArray(c.bytes)) << c.bytes;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    CItemList list;
    const QString longName(5000, QChar(0x00e9));  // 5,000 bytes in the code page
    list.AddTail(TItem{QStringLiteral("C"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{longName, ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QString::fromUtf16(u"Gr\u00fc\u00dfe"), ITEM_FOLDER, 2, 1, 0});
    ASSERT_TRUE(ExportCsv(list, path, 2, ITEM_FOLDER));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              "Index;Item;Size;Disk;Catalog\r\n1;Gr\xfc\xdf" "e;1;" + QByteArray(5000, '\xe9') + ";C\r\n");
}
