// The space picture of the browsable page in headless Chromium: rectangles of the node shown, a
// legend naming every colour, rectangles of folders that lead into them, names as text only.

#include "export/site_export.h"
#include "platform/filetime.h"
#include "tests/support/headless_dom.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// The page laid out in a window of this size, so the picture has room.
const QStringList kWindow = {QStringLiteral("--window-size=1000,800")};

// The text between the tags of the element with this id.
QString Inner(const QByteArray& dom, const char* id)
{
    const QString text = QString::fromUtf8(dom);
    const qsizetype start = text.indexOf(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)));
    const qsizetype open = text.indexOf(QLatin1Char('>'), start) + 1;
    return start < 0 ? QString() : text.mid(open, text.indexOf(QStringLiteral("</"), open) - open);
}

QStringList Matches(const QByteArray& dom, const QString& pattern)
{
    QStringList found;
    for (const QRegularExpressionMatch& m : QRegularExpression(pattern).globalMatch(QString::fromUtf8(dom)))
        found << m.captured(1);
    return found;
}

} // namespace

TEST(BrowsablePageSpace, DrawsTheNodeShownWithLegendLinksAndNamesAsText)
{
    const qint64 time = CalendarToFileTime(CCalendarTime{2008, 5, 20, 8, 14, 40});
    const QString evil = QStringLiteral("<img src=x onerror=\"document.title='owned'\">");
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Cat"), ITEM_CATALOG, 0, 1000000050, time});        // n0
    list.AddTail(TItem{QStringLiteral("D"), ITEM_DISK, 1, 1000000050, time});             // n1
    list.AddTail(TItem{evil, ITEM_FOLDER, 2, 600000000, time});                           // n2
    list.AddTail(TItem{QStringLiteral("a.mkv"), ITEM_FILE, 3, 600000000, time});          // n3
    list.AddTail(TItem{QStringLiteral("b.zip"), ITEM_FILE, 2, 300000000, time});          // n4
    list.AddTail(TItem{QStringLiteral("c.txt"), ITEM_FILE, 2, 100000000, time});          // n5
    for (int i = 0; i < 5; ++i)
        list.AddTail(TItem{QStringLiteral("tiny%1").arg(i), ITEM_FILE, 2, 10, time});
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("site.html"));
    ASSERT_TRUE(ExportSite(list, page, QStringLiteral("space")));

    // Opened at the disk: three rectangles and the five tiny files together; the folder's leads in.
    const QByteArray disk = DumpDom(page, QStringLiteral("n1"), QUrl::DecodedMode, kWindow);
    ASSERT_FALSE(disk.isEmpty());
    EXPECT_EQ(BodyNumber(disk, "tiles"), 4);
    EXPECT_EQ(Matches(disk, QStringLiteral("<a href=\"#n([0-9]+)\" data-n=")), QStringList{"2"});
    EXPECT_EQ(Matches(disk, QStringLiteral("<rect x=[^>]*fill=\"(#[0-9a-f]+)\"")),
              (QStringList{"#e69f00", "#0072b2", "#f0e442", "#999999"}));
    EXPECT_TRUE(disk.contains("<g class=\"small\"><rect "));
    EXPECT_TRUE(disk.contains("5 small entries"));
    EXPECT_EQ(Matches(disk, QStringLiteral("<li data-group=\"([^\"]+)\">")),
              (QStringList{"Video", "Audio", "Images", "Documents", "Archives", "Disc images", "Code", "Other",
                           "small"}));
    // The name is text: escaped in the document, never an element, and the handler never ran.
    EXPECT_TRUE(disk.contains("&lt;img src=x onerror="));
    EXPECT_FALSE(disk.contains("<img"));
    EXPECT_TRUE(disk.contains("<title>space</title>"));
    EXPECT_EQ(Inner(disk, "spaceof"), QStringLiteral("Cat / D"));

    // Following the folder's rectangle: its own children.
    const QByteArray folder = DumpDom(page, QStringLiteral("n2"), QUrl::DecodedMode, kWindow);
    EXPECT_EQ(BodyNumber(folder, "tiles"), 1);
    EXPECT_TRUE(folder.contains(">a.mkv</text>"));

    // Without a node: every catalog.
    const QByteArray all = DumpDom(page, QString(), QUrl::DecodedMode, kWindow);
    EXPECT_EQ(BodyNumber(all, "tiles"), 1);
    EXPECT_EQ(Inner(all, "spaceof"), QStringLiteral("every catalog"));
}
