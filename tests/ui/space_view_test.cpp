// The Space view of the Contents area: the treemap of the selected node, computed off the
// user-interface thread; clicks drill down and Backspace goes up, with the tree following.

#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CContentsSwitch.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CSpaceView.h"

#include <QFontMetrics>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

const Rec kDisk[] = {
    {0, ITEM_CATALOG, "Cat", 1000},
    {1, ITEM_DISK, "Disk", 1000},
    {2, ITEM_FOLDER, "films", 600},
    {3, ITEM_FILE, "a.mkv", 500},
    {3, ITEM_FOLDER, "extras", 100},
    {4, ITEM_FILE, "b.mp4", 100},
    {2, ITEM_FILE, "songs.zip", 300},
    {2, ITEM_FILE, "notes.txt", 100},
    {2, ITEM_FILE, "empty", 0},
};

class SpaceView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.resize(900, 700);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        LoadRecords(dlg, kDisk, std::size(kDisk));
        dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
        QCoreApplication::processEvents();
    }

    // Runs `action` and waits until the view has drawn the summary it asked for.
    bool WaitShown(const std::function<void()>& action)
    {
        QSignalSpy shown(dlg.m_pSpaceView, &CSpaceView::Shown);
        action();
        return shown.count() > 0 || shown.wait(5000);
    }

    // "name:group" of the tiles, in the order laid out, and checks that their areas follow sizes.
    QStringList Tiles()
    {
        const CSpaceView* view = dlg.m_pSpaceView;
        QStringList tiles;
        double areaPerByte = -1;
        for (const CSpaceView::TTile& tile : view->Tiles()) {
            const TSpaceEntry& entry = view->Summary().children[size_t(tile.index)];
            tiles << entry.name.ToString() + QLatin1Char(':') + QLatin1String(KindGroupKey(entry.group));
            const double perByte = tile.rect.width() * tile.rect.height() / double(entry.size);
            if (areaPerByte < 0)
                areaPerByte = perByte;
            EXPECT_NEAR(perByte, areaPerByte, areaPerByte * 1e-9);
        }
        return tiles;
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(SpaceView, ShowsTheSelectedNodeClickDrillsDownBackspaceGoesUp)
{
    QToolButton* button = dlg.m_pContentsSwitch->SpaceButton();
    ASSERT_TRUE(WaitShown([&] { QTest::mouseClick(button, Qt::LeftButton); }));
    EXPECT_TRUE(dlg.m_pSpaceView->isVisible());
    EXPECT_FALSE(dlg.m_list->isVisible());
    EXPECT_EQ(Tiles(), (QStringList{"films:video", "songs.zip:archives", "notes.txt:documents"}));
    EXPECT_EQ(dlg.m_pSpaceView->Summary().nFiles, 5);

    // A click on the folder's rectangle selects its node; the view follows.
    const QPoint films = dlg.m_pSpaceView->Tiles().front().rect.center().toPoint();
    ASSERT_TRUE(WaitShown([&] { QTest::mouseClick(dlg.m_pSpaceView, Qt::LeftButton, {}, films); }));
    EXPECT_EQ(dlg.m_tree->currentItem(), FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    EXPECT_EQ(Tiles(), (QStringList{"a.mkv:video", "extras:video"}));

    // A file's rectangle selects nothing; Backspace goes up.
    const QPoint file = dlg.m_pSpaceView->Tiles().front().rect.center().toPoint();
    QTest::mouseClick(dlg.m_pSpaceView, Qt::LeftButton, {}, file);
    EXPECT_EQ(dlg.m_tree->currentItem(), FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    dlg.m_pSpaceView->setFocus();
    ASSERT_TRUE(WaitShown([&] { QTest::keyClick(dlg.m_pSpaceView, Qt::Key_Backspace); }));
    EXPECT_EQ(dlg.m_tree->currentItem(), FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));

    // The list comes back with its rows.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(dlg.m_list->isVisible());
    EXPECT_EQ(dlg.m_listModel->rowCount(), 4);
}

TEST_F(SpaceView, ChangedCatalogsAreShownAnew)
{
    ASSERT_TRUE(WaitShown([&] { dlg.m_pContentsSwitch->ShowSpace(true); }));
    // A rename goes through the model and tells the views: the new name is drawn.
    POSITION notes = nullptr;
    for (const CSpaceView::TTile& tile : dlg.m_pSpaceView->Tiles())
        if (dlg.m_pSpaceView->Summary().children[size_t(tile.index)].name == QStringLiteral("notes.txt"))
            notes = dlg.m_pSpaceView->Summary().children[size_t(tile.index)].position;
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitShown([&] {
        TItem item = dlg.m_itemList.GetAt(notes);
        item.name = QStringLiteral("notes.pdf");
        dlg.m_itemList.SetAt(notes, item);
        Q_EMIT dlg.CatalogsChanged();
    }));
    EXPECT_EQ(Tiles(), (QStringList{"films:video", "songs.zip:archives", "notes.pdf:documents"}));
}

TEST_F(SpaceView, ARecordAddedWithoutNoticeIsFoundInANewCopy)
{
    ASSERT_TRUE(WaitShown([&] { dlg.m_pContentsSwitch->ShowSpace(true); }));
    // A catalog appended behind the view's back: the copy it works from does not hold it.
    QTreeWidgetItem* node = nullptr;
    {
        const QSignalBlocker blocker(dlg.m_tree);
        node = dlg.AddCatalogNode(QStringLiteral("New"), nullptr);
    }
    ASSERT_TRUE(WaitShown([&] { dlg.SelectNode(node); }));
    EXPECT_EQ(dlg.m_pSpaceView->Summary().position, CQuandrelDlg::NodePosition(node));
    EXPECT_FALSE(dlg.m_pSpaceView->IsBusy());
}

TEST_F(SpaceView, AfterAChangeTheSelectedNodeIsSummedAheadWhileHidden)
{
    CSpaceView* view = dlg.m_pSpaceView;
    const POSITION disk = CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
    const POSITION films = CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    // Selections of a hidden view cost nothing while the catalogs stay as they are.
    QTest::qWait(400);
    EXPECT_FALSE(view->HasSummary(disk));

    // A load (any change of the catalogs): the node selected then is summed while still hidden.
    Q_EMIT dlg.CatalogsChanged();
    ASSERT_FALSE(view->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(view->HasSummary(disk), 5000);
    EXPECT_FALSE(view->IsBusy());

    // Switching the view on draws it at once, without summing again.
    dlg.m_pContentsSwitch->ShowSpace(true);
    EXPECT_FALSE(view->IsBusy());
    EXPECT_EQ(Tiles(), (QStringList{"films:video", "songs.zip:archives", "notes.txt:documents"}));

    // Once only: a later selection of a hidden view waits until the view is shown.
    dlg.m_pContentsSwitch->ShowSpace(false);
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    QTest::qWait(400);
    EXPECT_FALSE(view->HasSummary(films));
    ASSERT_TRUE(WaitShown([&] { dlg.m_pContentsSwitch->ShowSpace(true); }));
    EXPECT_EQ(Tiles(), (QStringList{"a.mkv:video", "extras:video"}));
}

TEST_F(SpaceView, ASelectionDuringTheSummingAheadIsTheOneSummed)
{
    CSpaceView* view = dlg.m_pSpaceView;
    Q_EMIT dlg.CatalogsChanged();
    // The selection moves before the quiet moment is over: the new node is summed, not the old.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    const POSITION films = CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk", "films"}));
    const POSITION disk = CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"Cat", "Disk"}));
    QTRY_VERIFY_WITH_TIMEOUT(view->HasSummary(films), 5000);
    EXPECT_FALSE(view->HasSummary(disk));
}

TEST(SpaceColors, EveryKindGroupHasItsOwnColour)
{
    for (int a = 0; a < KIND_GROUP_COUNT; ++a)
        for (int b = 0; b < a; ++b)
            EXPECT_NE(CSpaceView::GroupColor(a), CSpaceView::GroupColor(b)) << a << ' ' << b;
}

} // namespace

namespace
{

TEST(SpaceLegend, EveryTextIsWholeAtEveryWidth)
{
    const Rec big[] = {
        {0, ITEM_CATALOG, "Cat", 0},
        {1, ITEM_DISK, "Disk", 0},
        {2, ITEM_FILE, "a.mkv", 7783977371072},
        {2, ITEM_FILE, "a.mp3", 7828322798981},
        {2, ITEM_FILE, "a.png", 7863950129942},
        {2, ITEM_FILE, "a.pdf", 7811638149400},
        {2, ITEM_FILE, "a.zip", 3887248444285},
        {2, ITEM_FILE, "a.iso", 3915139158494},
        {2, ITEM_FILE, "a.cpp", 11702263818167},
        {2, ITEM_FILE, "a.dat", 7869745083830},
    };
    CItemList list(64);
    for (const Rec& r : big)
        list.AddTail(TItem{QString::fromUtf8(r.name), r.kind, r.level, r.size, r.time});
    CSpaceView view(list);
    view.resize(1400, 500);
    view.show();
    QSignalSpy shown(&view, &CSpaceView::Shown);
    view.SetNode(list.Next(list.GetHeadPosition()), QStringLiteral("Cat / Disk"));
    ASSERT_TRUE(shown.count() > 0 || shown.wait(5000));

    // Wide: the bytes as the list groups them. Narrower: a short size, then the share alone;
    // never a text cut off, and the treemap keeps its place above.
    // Down to the width the shortest form needs in this system's font (Wine's is twice as wide).
    const QFontMetrics metrics(view.font());
    int narrowest = 160;
    for (int cell = 0; cell < KIND_GROUP_COUNT; ++cell)
        narrowest = std::max(narrowest, metrics.horizontalAdvance(KindGroupName(cell) + QStringLiteral("  100.0%")) + 20);
    QStringList seen;
    for (int width = 1400; width >= narrowest; width -= 20) {
        view.resize(width, 500);
        const QStringList texts = view.LegendTexts();
        ASSERT_EQ(texts.size(), KIND_GROUP_COUNT + 1);
        for (int cell = 0; cell < KIND_GROUP_COUNT; ++cell) {
            EXPECT_TRUE(texts[cell].startsWith(KindGroupName(cell) + QStringLiteral("  "))) << width << ' ' << texts[cell].toStdString();
            EXPECT_FALSE(texts[cell].contains(QChar(0x2026))) << width << ' ' << texts[cell].toStdString();
        }
        EXPECT_FALSE(view.Tiles().empty()) << width;
        seen << texts[0];
    }
    EXPECT_EQ(seen.front(), QStringLiteral("Video  7,783,977,371,072 (13.3%)"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Video  7.08 TB (13.3%)")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Video  13.3%")));
}

TEST(SpaceLegend, ShortSizes)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},          {1024, "1.00 KB"},
        {1536, "1.50 KB"},       {10 * 1048576LL, "10.0 MB"},   {1048575, "1.00 MB"},
        {150 * 1073741824LL, "150 GB"}, {7783977371072, "7.08 TB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(CSpaceView::ShortSize(size), QString::fromLatin1(text)) << size;
}

} // namespace
