// The contents list as a file manager's list: sorting by a click on a heading, sizes and dates
// as people read them, columns that fit, and the splitter beside the tree.

#include "model/record_text.h"
#include "platform/filetime.h"
#include "platform/textformat.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelDlg.h"
#include "ui/ListColumns.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ctime>

namespace
{

constexpr qint64 kDay = 864000000000LL;

// A disk with two folders and four files; "B.txt" and "b.doc" share a name that only differs in
// case, "a.txt" and "c" share a size, "c" and "B.txt" a date.
const Rec kDisk[] = {
    {0, ITEM_CATALOG, "Cat", 0},
    {1, ITEM_DISK, "Disk", 0},
    {2, ITEM_FILE, "B.txt", 30, kTestTime + 2 * kDay},
    {2, ITEM_FOLDER, "zeta", 5, kTestTime + 9 * kDay},
    {2, ITEM_FILE, "a.txt", 20, kTestTime + 1 * kDay},
    {2, ITEM_FILE, "c", 20, kTestTime + 2 * kDay},
    {2, ITEM_FOLDER, "Alpha", 7, kTestTime},
    {2, ITEM_FILE, "b.doc", 10, kTestTime + 3 * kDay},
};

class ListView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.resize(900, 600);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        LoadRecords(dlg, kDisk, std::size(kDisk));
        dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
        QCoreApplication::processEvents();
    }

    void ClickHeading(int column)
    {
        QHeaderView* header = dlg.m_list->header();
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }

    // The full names of the rows, as shown from top to bottom.
    QStringList Names()
    {
        QStringList names;
        for (int row = 0; row < dlg.m_listModel->rowCount(); ++row)
            names << dlg.m_itemList.GetAt(dlg.m_listModel->PositionAt(row)).name;
        return names;
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(ListView, HeadingClicksSortAscendingDescendingThenCatalogOrder)
{
    const QStringList catalogOrder{"zeta", "Alpha", "B.txt", "a.txt", "c", "b.doc"};
    ASSERT_EQ(Names(), catalogOrder);

    // Folders always come first; rows that compare equal keep the catalog's order.
    const struct {
        int column;
        QStringList ascending;
        QStringList descending;
    } kCases[] = {
        {0, {"Alpha", "zeta", "a.txt", "B.txt", "b.doc", "c"}, {"zeta", "Alpha", "c", "B.txt", "b.doc", "a.txt"}},
        {1, {"zeta", "Alpha", "c", "b.doc", "B.txt", "a.txt"}, {"zeta", "Alpha", "B.txt", "a.txt", "b.doc", "c"}},
        {2, {"zeta", "Alpha", "b.doc", "a.txt", "c", "B.txt"}, {"Alpha", "zeta", "B.txt", "a.txt", "c", "b.doc"}},
        {3, {"Alpha", "zeta", "a.txt", "B.txt", "c", "b.doc"}, {"zeta", "Alpha", "b.doc", "B.txt", "c", "a.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.column);
        ClickHeading(c.column);
        EXPECT_EQ(Names(), c.ascending);
        EXPECT_TRUE(dlg.m_list->header()->isSortIndicatorShown());
        ClickHeading(c.column);
        EXPECT_EQ(Names(), c.descending);
        ClickHeading(c.column);
        EXPECT_EQ(Names(), catalogOrder);
        EXPECT_FALSE(dlg.m_list->header()->isSortIndicatorShown());
    }

    // A sort stays for the next folder of the same kind, and the selection follows its record.
    ClickHeading(2);
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "zeta"}));
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
    EXPECT_EQ(Names().first(), QStringLiteral("zeta"));
    EXPECT_EQ(Names().last(), QStringLiteral("B.txt"));
    dlg.m_list->setCurrentIndex(dlg.m_listModel->index(2, 0)); // b.doc
    ClickHeading(2);
    EXPECT_EQ(dlg.m_itemList.GetAt(dlg.m_listModel->PositionAt(dlg.m_list->currentIndex().row())).name,
              QStringLiteral("b.doc"));

    // The catalog's list has its own columns and starts unsorted.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat"}));
    EXPECT_EQ(dlg.m_listModel->SortColumn(), -1);
}

TEST_F(ListView, SizesAreGroupedAndRightAlignedInColumnsThatFit)
{
    const QModelIndex size = dlg.m_listModel->index(0, 2);
    EXPECT_EQ(size.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(dlg.m_listModel->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);

    // 13 digits grouped, and a full date, fit their columns; the name takes what is left.
    QHeaderView* header = dlg.m_list->header();
    const QFontMetrics metrics = dlg.m_list->fontMetrics();
    EXPECT_GT(header->sectionSize(2), metrics.horizontalAdvance(FormatSizeGrouped(9999999999999LL)));
    EXPECT_GT(header->sectionSize(3), metrics.horizontalAdvance(QStringLiteral("2006-08-14 03:33:20")));
    EXPECT_EQ(header->length(), dlg.m_list->viewport()->width());
    EXPECT_GT(header->sectionSize(0), header->sectionSize(3));
}

TEST(RecordTimes, FilesAndFoldersShowInLocalTime)
{
    const QByteArray oldZone = qgetenv("TZ");
#ifdef Q_OS_WIN
    qputenv("TZ", "CET-1CEST");  // the C runtime's form: names and the standard offset west of UTC
#else
    qputenv("TZ", "Europe/Berlin");
#endif
    tzset();

    // Summer (+2 h), winter (+1 h), the day boundary, and a time with no calendar form.
    const qint64 summer = FileTimeFromUnix(1155526400, 0); // 2006-08-14 03:33:20 UTC
    const qint64 winter = FileTimeFromUnix(1136073599, 0); // 2005-12-31 23:59:59 UTC
    EXPECT_EQ(FormatFileTimeLocal(summer), QStringLiteral("2006-08-14 05:33:20"));
    EXPECT_EQ(FormatFileTimeLocal(winter), QStringLiteral("2006-01-01 00:59:59"));
    EXPECT_EQ(FormatFileTimeLocal(-1), QString::fromLatin1(kInvalidFileTimeText));
    EXPECT_EQ(FormatRecordTime(ITEM_FILE, summer), QStringLiteral("2006-08-14 05:33:20"));
    EXPECT_EQ(FormatRecordTime(ITEM_FOLDER, summer), QStringLiteral("2006-08-14 05:33:20"));
    // Catalogs and disks hold local time already.
    EXPECT_EQ(FormatRecordTime(ITEM_DISK, summer), QStringLiteral("2006-08-14 03:33:20"));
    EXPECT_EQ(FormatRecordTime(ITEM_CATALOG, summer), QStringLiteral("2006-08-14 03:33:20"));

    // The lists: a disk row as stored, a file row in local time.
    {
        CQuandrelDlg dlg;
        const Rec records[] = {{0, ITEM_CATALOG, "Cat", 1}, {1, ITEM_DISK, "Disk", 1}, {2, ITEM_FILE, "f", 1}};
        LoadRecords(dlg, records, std::size(records));
        EXPECT_EQ(dlg.m_listModel->index(0, 2).data().toString(), QStringLiteral("2006-08-14 03:33:20"));
        dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
        EXPECT_EQ(dlg.m_listModel->index(0, 3).data().toString(), QStringLiteral("2006-08-14 05:33:20"));
    }

    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
}

TEST_F(ListView, ContextMenuActsOnTheRecordUnderTheMouse)
{
    const POSITION file = dlg.m_listModel->PositionAt(2); // B.txt
    QMenu* menu = dlg.MakeContextMenu(file, true);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"&Rename", "&Delete", "&Find in this disk...", "Copy &path", "Pr&operties"}));
    const auto trigger = [&](int index) {
        QMenu* m = dlg.MakeContextMenu(file, true);
        QList<QAction*> actions;
        for (QAction* action : m->actions())
            if (!action->isSeparator())
                actions << action;
        actions.at(index)->trigger();
        delete m;
    };
    delete menu;

    trigger(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Cat / Disk / B.txt"));
    EXPECT_EQ(dlg.RecordPath(CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "zeta"}))),
              QStringLiteral("Cat / Disk / zeta"));

    // Properties of the disk: what lies beneath it.
    dlg.ShowProperties(CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"})));
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_TRUE(prompter.Messages()[0].text.startsWith(
        QStringLiteral("Cat / Disk\n\nFolders: 2\nFiles: 4\nSize: 0 bytes")));
    EXPECT_EQ(prompter.Messages()[0].caption, QStringLiteral("Properties"));

    // Delete asks the usual question; Find in this disk opens the panel limited to the folder
    // that holds the file.
    trigger(1);
    EXPECT_TRUE(prompter.Messages().last().text.startsWith(QStringLiteral("Delete \"")));
    trigger(2);
    auto* panel = dlg.findChild<CFindDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ScopeText(), QStringLiteral("In Cat / Disk"));
}

TEST_F(ListView, TheSplitterMovesTheLabelsWithTheirPanes)
{
    ASSERT_NE(dlg.m_splitter, nullptr);
    QList<int> sizes = dlg.m_splitter->sizes();
    sizes[0] += 60;
    sizes[1] -= 60;
    dlg.m_splitter->setSizes(sizes);
    QCoreApplication::processEvents();
    QWidget* contents = dlg.GetDlgItem(IDC_STATIC_CONTENTS);
    EXPECT_EQ(contents->mapTo(&dlg, QPoint()).x(), dlg.m_list->mapTo(&dlg, QPoint()).x());
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATIC_CATALOGS)->width(), dlg.m_tree->width());
    EXPECT_EQ(dlg.m_tree->width(), sizes[0]);
}

} // namespace
