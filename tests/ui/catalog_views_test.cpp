// The catalog tree and the contents list on a small catalog: node shape, filling, status bar,
// renames in both views, deletes with the question answered, and the node operations the
// add-disk command builds on.

#include "platform/filetime.h"
#include "platform/textformat.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CQuandrelDlg.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// Folder "b" holds x.txt and folder "deep" (y.doc); folder "a" holds z. Sizes add up.
const Rec kCatalog[] = {
    {0, ITEM_CATALOG, "Cat", 1387}, {1, ITEM_DISK, "Disk 1", 1380}, {2, ITEM_FOLDER, "b", 300},
    {3, ITEM_FILE, "x.txt", 100},   {3, ITEM_FOLDER, "deep", 200},  {4, ITEM_FILE, "y.doc", 200},
    {2, ITEM_FOLDER, "a", 50},      {3, ITEM_FILE, "z", 50},        {2, ITEM_FILE, "z.txt", 1000},
    {2, ITEM_FILE, "y.doc", 24},    {2, ITEM_FILE, ".profile", 1},  {2, ITEM_FILE, "archive.tar.gz", 5},
    {1, ITEM_DISK, "Disk 2", 7},    {2, ITEM_FILE, "only.bin", 7},  {0, ITEM_CATALOG, "Second", 0},
};

// The delete question names what goes and what lies beneath it.
const QString kFolderQuestion = QStringLiteral(
    "Delete \"b\" from the catalog?\n\nWith it go 1 folder and 2 files.\n\nThe files on the disk are not touched.");
const QString kRowsQuestion = QStringLiteral(
    "Delete the 3 selected items from the catalog?\n\nWith them go 1 file.\n\nThe files on the disk are not touched.");

class CatalogViews : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    void Load(const Rec* records, std::size_t count) { LoadRecords(dlg, records, count); }
    void LoadCatalog() { Load(kCatalog, std::size(kCatalog)); }

    // The node whose path of texts from the root is `path`.
    QTreeWidgetItem* Node(const QStringList& path)
    {
        return FindNodeByPath(dlg.m_tree, path);
    }

    const TItem& Record(QTreeWidgetItem* node)
    {
        return dlg.m_itemList.GetAt(CQuandrelDlg::NodePosition(node));
    }

    QStringList Column(int column)
    {
        QStringList texts;
        for (int row = 0; row < dlg.m_listModel->rowCount(); ++row)
            texts << dlg.m_listModel->index(row, column).data().toString();
        return texts;
    }

    QStringList Names()
    {
        QStringList names;
        for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos;)
            names << dlg.m_itemList.GetNext(pos).name;
        return names;
    }

    // Every position a node or a row carries names a record of the item list.
    void ExpectViewsPointIntoTheList()
    {
        QSet<POSITION> live;
        for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos; pos = dlg.m_itemList.Next(pos))
            live.insert(pos);
        for (QTreeWidgetItemIterator it(dlg.m_tree); *it; ++it)
            EXPECT_TRUE(live.contains(CQuandrelDlg::NodePosition(*it))) << (*it)->text(0).toStdString();
        for (int row = 0; row < dlg.m_listModel->rowCount(); ++row)
            EXPECT_TRUE(live.contains(dlg.m_listModel->PositionAt(row))) << row;
    }

    void SelectRows(std::initializer_list<int> rows)
    {
        dlg.m_list->selectionModel()->clearSelection();
        for (const int row : rows)
            dlg.m_list->selectionModel()->select(dlg.m_listModel->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Types into the open label editor of `view` and confirms with Enter (or cancels with Escape).
    static void FinishEdit(QAbstractItemView* view, const QString& text, Qt::Key key = Qt::Key_Return)
    {
        QLineEdit* editor = nullptr;
        for (QLineEdit* candidate : view->viewport()->findChildren<QLineEdit*>()) {
            if (candidate->isVisible())
                editor = candidate;
        }
        ASSERT_NE(editor, nullptr) << "no label editor open";
        editor->clear();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents(); // the editor commits and closes through queued calls
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

} // namespace

TEST_F(CatalogViews, BuildsBoldCatalogsDisksAndNestedFoldersInListOrder)
{
    LoadCatalog();
    ASSERT_EQ(dlg.m_tree->topLevelItemCount(), 2);
    QTreeWidgetItem* cat = dlg.m_tree->topLevelItem(0);
    EXPECT_EQ(cat->text(0), QStringLiteral("Cat"));
    EXPECT_TRUE(cat->font(0).bold());
    EXPECT_TRUE(dlg.m_tree->topLevelItem(1)->font(0).bold());
    EXPECT_EQ(dlg.m_tree->topLevelItem(1)->childCount(), 0);
    ASSERT_EQ(cat->childCount(), 2);
    EXPECT_FALSE(cat->child(0)->font(0).bold());

    QTreeWidgetItem* disk1 = Node({"Cat", "Disk 1"});
    ASSERT_NE(disk1, nullptr);
    ASSERT_EQ(disk1->childCount(), 2);
    EXPECT_EQ(disk1->child(0)->text(0), QStringLiteral("b")); // not sorted
    EXPECT_EQ(disk1->child(1)->text(0), QStringLiteral("a"));
    ASSERT_NE(Node({"Cat", "Disk 1", "b", "deep"}), nullptr);
    EXPECT_EQ(Node({"Cat", "Disk 1", "b", "deep"})->childCount(), 0);
    EXPECT_EQ(Node({"Cat", "Disk 2"})->childCount(), 0) << "files have no nodes";
    EXPECT_FALSE(disk1->child(0)->isExpanded()) << "folder nodes start collapsed";

    // Every node carries its own record.
    EXPECT_EQ(Record(Node({"Cat", "Disk 1", "b", "deep"})).name, QStringLiteral("deep"));
    EXPECT_EQ(Record(disk1).kind, ITEM_DISK);
    // Catalogs and disks share the drive icon; folders show their open icon when selected.
    EXPECT_EQ(cat->icon(0).cacheKey(), disk1->icon(0).cacheKey());
    const QIcon folder = disk1->child(0)->icon(0);
    EXPECT_NE(folder.pixmap(16, QIcon::Normal).toImage(), folder.pixmap(16, QIcon::Selected).toImage());

    // The last catalog made is selected and shows its (no) disks.
    EXPECT_EQ(dlg.m_tree->currentItem(), dlg.m_tree->topLevelItem(1));
    EXPECT_EQ(dlg.m_listModel->rowCount(), 0);
    EXPECT_EQ(dlg.StatusText(),
              QStringLiteral("Selected item size: 0 Bytes | 0.00 KB | 0.00 MB | 0.00 GB | 0.00 TB"));
}

TEST_F(CatalogViews, SelectingANodeListsItsContentsFoldersFirst)
{
    LoadCatalog();
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    EXPECT_EQ(dlg.m_nListMode, LIST_MODE_FILES);
    QStringList headings;
    for (int i = 0; i < dlg.m_listModel->columnCount(); ++i)
        headings << dlg.m_listModel->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"Filename", "Ext", "Size", "Date"}));
    // A name that begins with its only dot is all name.
    EXPECT_EQ(Column(0), (QStringList{"b", "a", "z", "y", ".profile", "archive.tar"}));
    EXPECT_EQ(Column(1), (QStringList{"", "", "txt", "doc", "", "gz"}));
    // Sizes grouped as the locale groups them (the tests run in the C locale: commas).
    EXPECT_EQ(Column(2), (QStringList{"300", "50", "1,000", "24", "1", "5"}));
    EXPECT_EQ(Column(3).first(), QStringLiteral("2006-08-14 03:33:20"));
    EXPECT_EQ(dlg.StatusText(),
              QStringLiteral("Selected item size: 1380 Bytes | 1.35 KB | 0.00 MB | 0.00 GB | 0.00 TB"));
    // Each row carries its own record, and a name-only icon.
    EXPECT_EQ(dlg.m_itemList.GetAt(dlg.m_listModel->PositionAt(2)).name, QStringLiteral("z.txt"));
    EXPECT_FALSE(dlg.m_listModel->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // Selecting rows leaves the status bar alone.
    SelectRows({0, 2});
    EXPECT_TRUE(dlg.StatusText().startsWith(QStringLiteral("Selected item size: 1380 Bytes")));

    dlg.SelectNode(Node({"Cat"}));
    EXPECT_EQ(dlg.m_nListMode, LIST_MODE_DISKS);
    EXPECT_EQ(Column(0), (QStringList{"Disk 1", "Disk 2"}));
    EXPECT_EQ(Column(1), (QStringList{"1,380", "7"}));
    EXPECT_EQ(dlg.m_listModel->columnCount(), 3);

    dlg.SelectNode(Node({"Cat", "Disk 1", "b", "deep"}));
    EXPECT_EQ(Column(0), (QStringList{"y"}));
}

TEST_F(CatalogViews, CreateNewAppendsASelectedEmptyCatalog)
{
    LoadCatalog();
    const int before = dlg.m_itemList.GetCount();
    dlg.m_editCatalogName->setText(QStringLiteral("  Spaced name "));
    QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);

    ASSERT_EQ(dlg.m_tree->topLevelItemCount(), 3);
    QTreeWidgetItem* node = dlg.m_tree->topLevelItem(2);
    EXPECT_EQ(node->text(0), QStringLiteral("  Spaced name "));
    EXPECT_TRUE(node->font(0).bold());
    EXPECT_EQ(dlg.m_tree->currentItem(), node);
    EXPECT_TRUE(dlg.Document().IsModified());
    ASSERT_EQ(dlg.m_itemList.GetCount(), before + 1);
    const TItem& item = dlg.m_itemList.GetTail();
    EXPECT_EQ(CQuandrelDlg::NodePosition(node), dlg.m_itemList.GetTailPosition());
    EXPECT_EQ(item.kind, ITEM_CATALOG);
    EXPECT_EQ(item.level, 0);
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(dlg.m_editCatalogName->text(), QStringLiteral("  Spaced name ")) << "the edit keeps its text";
    EXPECT_EQ(dlg.m_listModel->rowCount(), 0);

    dlg.m_editCatalogName->clear();
    QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);
    EXPECT_EQ(dlg.m_itemList.GetTail().name, QString());
}

TEST_F(CatalogViews, NodeOperationsPlaceANewDiskAtTheEndOfItsCatalog)
{
    // What the add-disk command does on the user-interface thread once its scan is done.
    LoadCatalog();
    QTreeWidgetItem* cat = Node({"Cat"});
    const POSITION catalogPos = CQuandrelDlg::NodePosition(cat);
    POSITION diskPos = nullptr;
    QTreeWidgetItem* disk = dlg.AddDiskNode(cat, QStringLiteral("Disk 003"), diskPos,
                                            FindCatalogRunEnd(dlg.m_itemList, catalogPos));
    ASSERT_NE(diskPos, nullptr);
    EXPECT_EQ(CQuandrelDlg::NodePosition(disk), diskPos);
    EXPECT_TRUE(dlg.Document().IsModified());
    EXPECT_EQ(cat->child(cat->childCount() - 1), disk);

    CItemList scanned;
    for (const Rec& r : {Rec{2, ITEM_FOLDER, "new", 9}, Rec{3, ITEM_FOLDER, "inner", 9},
                         Rec{4, ITEM_FILE, "f.txt", 9}, Rec{2, ITEM_FILE, "top.bin", 1}}) {
        TItem item;
        item.name = QString::fromUtf8(r.name);
        item.kind = r.kind;
        item.level = r.level;
        item.size = r.size;
        scanned.AddTail(item);
    }
    dlg.m_itemList.SpliceAfter(diskPos, scanned);
    EXPECT_EQ(dlg.AddFolderNodes(disk, dlg.m_itemList.Next(diskPos), 2), dlg.m_itemList.FindIndex(19));
    dlg.SelectNode(disk);

    EXPECT_EQ(Names().mid(13, 7),
              (QStringList{"only.bin", "Disk 003", "new", "inner", "f.txt", "top.bin", "Second"}));
    ASSERT_EQ(disk->childCount(), 1);
    EXPECT_EQ(disk->child(0)->text(0), QStringLiteral("new"));
    EXPECT_FALSE(disk->child(0)->isExpanded());
    EXPECT_EQ(disk->child(0)->child(0)->text(0), QStringLiteral("inner"));
    EXPECT_EQ(dlg.m_tree->currentItem(), disk);
    EXPECT_EQ(Column(0), (QStringList{"new", "top"}));

    // A catalog with no records after it gets the disk right after its own record.
    POSITION secondDisk = nullptr;
    QTreeWidgetItem* second = Node({"Second"});
    dlg.AddDiskNode(second, QStringLiteral("Disk 004"), secondDisk,
                    FindCatalogRunEnd(dlg.m_itemList, CQuandrelDlg::NodePosition(second)));
    EXPECT_EQ(dlg.m_itemList.GetTailPosition(), secondDisk);
    ExpectViewsPointIntoTheList();
}

TEST_F(CatalogViews, TreeRenameWritesTheRecordAndTheMatchingRow)
{
    LoadCatalog();
    QTreeWidgetItem* disk1 = Node({"Cat", "Disk 1"});
    dlg.SelectNode(disk1);
    QTreeWidgetItem* a = Node({"Cat", "Disk 1", "a"});
    const TItem before = Record(a);

    // A rename begun with a click (no F2) and confirmed still marks the document changed.
    dlg.m_tree->editItem(a, 0);
    FinishEdit(dlg.m_tree, QStringLiteral("alpha"));
    EXPECT_EQ(a->text(0), QStringLiteral("alpha"));
    TItem expected = before;
    expected.name = QStringLiteral("alpha");
    EXPECT_EQ(Record(a), expected) << "only the name changes";
    EXPECT_TRUE(dlg.Document().IsModified());
    EXPECT_EQ(Column(0).at(1), QStringLiteral("alpha")) << "the list shows the new name too";

    // F2 then Escape, or the same name again: no change, and nothing to save.
    dlg.Document().SetModified(false);
    dlg.SelectNode(disk1);
    QTest::keyClick(dlg.m_tree, Qt::Key_F2);
    FinishEdit(dlg.m_tree, QStringLiteral("ignored"), Qt::Key_Escape);
    EXPECT_EQ(disk1->text(0), QStringLiteral("Disk 1"));
    EXPECT_EQ(Record(disk1).name, QStringLiteral("Disk 1"));
    EXPECT_FALSE(dlg.Document().IsModified());
    QTest::keyClick(dlg.m_tree, Qt::Key_F2);
    FinishEdit(dlg.m_tree, QStringLiteral("Disk 1"));
    EXPECT_FALSE(dlg.Document().IsModified());

    // F2 and an empty name are taken as typed.
    QTest::keyClick(dlg.m_tree, Qt::Key_F2);
    FinishEdit(dlg.m_tree, QString());
    EXPECT_EQ(Record(disk1).name, QString());
}

TEST_F(CatalogViews, ListRenameEditsTheWholeFileName)
{
    LoadCatalog();
    // The label edit starts with the whole name, the part before the extension selected.
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    SelectRows({2});
    QTest::keyClick(dlg.m_list, Qt::Key_F2);
    QCoreApplication::processEvents();
    QLineEdit* editor = dlg.m_list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("z.txt"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("z"));
    FinishEdit(dlg.m_list, QStringLiteral("z.txt"));
    EXPECT_FALSE(dlg.Document().IsModified()) << "the same name is no change";

    struct Case {
        const char* typed;
        const char* name;  // the record's name afterwards
        const char* shown; // the first two columns
        const char* ext;
    };
    const Case cases[] = {
        {"summary.txt", "summary.txt", "summary", "txt"},
        {"report", "report", "report", ""},                    // the extension can go
        {"notes.md", "notes.md", "notes", "md"},               // or change
        {"", "notes.md", "notes", "md"},                       // an empty text is no rename
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dlg.SelectNode(Node({"Cat", "Disk 1"}));
        dlg.Document().SetModified(false);
        SelectRows({2});
        const POSITION pos = dlg.m_listModel->PositionAt(2);
        const bool bRenamed = dlg.m_itemList.GetAt(pos).name != QString::fromUtf8(c.name);
        dlg.m_list->edit(dlg.m_listModel->index(2, 0));
        FinishEdit(dlg.m_list, QString::fromUtf8(c.typed));
        EXPECT_EQ(dlg.m_itemList.GetAt(pos).name, QString::fromUtf8(c.name));
        EXPECT_EQ(dlg.m_listModel->index(2, 0).data().toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(dlg.m_listModel->index(2, 1).data().toString(), QString::fromUtf8(c.ext));
        EXPECT_EQ(dlg.Document().IsModified(), bRenamed);
    }

    // A folder row renamed in the list renames its tree node too; F2 edits the first selected row.
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    SelectRows({1, 0});
    QTest::keyClick(dlg.m_list, Qt::Key_F2);
    FinishEdit(dlg.m_list, QStringLiteral("bravo"));
    EXPECT_EQ(Record(Node({"Cat", "Disk 1"})->child(0)).name, QStringLiteral("bravo"));
    EXPECT_EQ(Node({"Cat", "Disk 1"})->child(0)->text(0), QStringLiteral("bravo"));
    EXPECT_EQ(Node({"Cat", "Disk 1"})->child(1)->text(0), QStringLiteral("a")) << "never a neighbour";
}

TEST_F(CatalogViews, TreeDeleteAsksAndRemovesTheWholeRunAndItsSize)
{
    LoadCatalog();
    dlg.SelectNode(Node({"Cat", "Disk 1", "b"}));
    const QStringList all = Names();

    for (const int answer : {IDNO, IDCANCEL}) {
        prompter.messageAnswers.enqueue(answer);
        QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
        EXPECT_EQ(Names(), all);
        EXPECT_NE(Node({"Cat", "Disk 1", "b"}), nullptr);
        EXPECT_FALSE(dlg.Document().IsModified());
    }
    ASSERT_EQ(prompter.calls.size(), 2);
    EXPECT_EQ(prompter.calls[0].text, kFolderQuestion);
    EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("Quandrel"));
    EXPECT_EQ(prompter.calls[0].type, MB_YESNOCANCEL | MB_ICONINFORMATION);

    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    EXPECT_EQ(Names(), (QStringList{"Cat", "Disk 1", "a", "z", "z.txt", "y.doc", ".profile", "archive.tar.gz",
                                    "Disk 2", "only.bin", "Second"}));
    EXPECT_EQ(Node({"Cat", "Disk 1", "b"}), nullptr);
    EXPECT_TRUE(dlg.Document().IsModified());
    EXPECT_EQ(Record(Node({"Cat", "Disk 1"})).size, 1080);
    EXPECT_EQ(Record(Node({"Cat"})).size, 1087);
    EXPECT_EQ(Record(Node({"Cat", "Disk 2"})).size, 7);
    ExpectViewsPointIntoTheList();
    // The tree moved its selection on, and the list and status bar show that node.
    ASSERT_NE(dlg.m_tree->currentItem(), nullptr);
    EXPECT_EQ(dlg.StatusText(), FormatSizeSummary(Record(dlg.m_tree->currentItem()).size));

    // A whole disk, files included.
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    EXPECT_EQ(prompter.calls.last().text,
              QStringLiteral("Delete \"Disk 1\" from the catalog?\n\nWith it go 1 folder and 5 files.\n\n"
                             "The files on the disk are not touched."));
    EXPECT_EQ(Names(), (QStringList{"Cat", "Disk 2", "only.bin", "Second"}));
    EXPECT_EQ(Record(Node({"Cat"})).size, 7);
    ExpectViewsPointIntoTheList();
}

TEST_F(CatalogViews, DeletingTheLastNodeEmptiesListAndStatusBar)
{
    const Rec single[] = {{0, ITEM_CATALOG, "Only", 3}, {1, ITEM_DISK, "D", 3}, {2, ITEM_FILE, "f", 3}};
    Load(single, std::size(single));
    dlg.SelectNode(Node({"Only"}));
    ASSERT_EQ(dlg.m_listModel->rowCount(), 1);
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    EXPECT_EQ(dlg.m_tree->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.m_itemList.GetCount(), 0);
    EXPECT_EQ(dlg.m_listModel->rowCount(), 0);
    EXPECT_EQ(dlg.StatusText(), QString());
}

TEST_F(CatalogViews, ListDeleteRemovesEverySelectedRecordWithItsRunAndNode)
{
    LoadCatalog();
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    SelectRows({1, 2, 3}); // folder "a", files z.txt and y.doc

    prompter.messageAnswers.enqueue(IDNO);
    QTest::keyClick(dlg.m_list, Qt::Key_Delete);
    EXPECT_EQ(dlg.m_listModel->rowCount(), 6);
    EXPECT_EQ(dlg.m_itemList.GetCount(), static_cast<int>(std::size(kCatalog)));
    EXPECT_FALSE(dlg.Document().IsModified());

    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_list, Qt::Key_Delete);
    ASSERT_EQ(prompter.calls.size(), 2);
    EXPECT_EQ(prompter.calls[1].text, kRowsQuestion);
    EXPECT_EQ(prompter.calls[1].caption, QStringLiteral("Quandrel"));
    EXPECT_EQ(Column(0), (QStringList{"b", ".profile", "archive.tar"}));
    EXPECT_EQ(Names(), (QStringList{"Cat", "Disk 1", "b", "x.txt", "deep", "y.doc", ".profile",
                                    "archive.tar.gz", "Disk 2", "only.bin", "Second"}));
    EXPECT_EQ(Node({"Cat", "Disk 1", "a"}), nullptr);
    EXPECT_EQ(Record(Node({"Cat", "Disk 1"})).size, 306);
    EXPECT_EQ(Record(Node({"Cat"})).size, 313);
    EXPECT_TRUE(dlg.Document().IsModified());
    EXPECT_EQ(dlg.StatusText(), FormatSizeSummary(306));
    ExpectViewsPointIntoTheList();

    // Selecting the disk again shows what is left, not the deleted rows.
    dlg.SelectNode(Node({"Cat"}));
    dlg.SelectNode(Node({"Cat", "Disk 1"}));
    EXPECT_EQ(Column(0), (QStringList{"b", ".profile", "archive.tar"}));

    // Disk rows of a catalog go with their nodes.
    dlg.SelectNode(Node({"Cat"}));
    SelectRows({1});
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_list, Qt::Key_Delete);
    EXPECT_EQ(Node({"Cat", "Disk 2"}), nullptr);
    EXPECT_EQ(Record(Node({"Cat"})).size, 306);
    ExpectViewsPointIntoTheList();
}

// A catalog of 300,000 nested folders loads, shows, expands with "*" and is deleted and closed
// without running out of stack: the nodes are made and freed without recursion, and "*" opens
// a bounded number of levels at once.
TEST_F(CatalogViews, VeryDeepFoldersLoadShowExpandAndClose)
{
    constexpr int kDepth = 300000;
    CItemList& list = dlg.m_itemList;
    list.AddTail(TItem{QStringLiteral("Deep"), ITEM_CATALOG, 0, 0, kTestTime});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, kTestTime});
    for (int i = 0; i < kDepth; ++i)
        list.AddTail(TItem{QStringLiteral("f"), ITEM_FOLDER, 2 + i, 0, kTestTime});
    list.AddTail(TItem{QStringLiteral("leaf.txt"), ITEM_FILE, 2 + kDepth, 1, kTestTime});
    list.AddTail(TItem{QStringLiteral("top"), ITEM_FOLDER, 2, 0, kTestTime});
    dlg.BuildCatalogNodes(list.GetHeadPosition());

    QTreeWidgetItem* disk = dlg.m_tree->topLevelItem(0)->child(0);
    ASSERT_EQ(disk->childCount(), 2);
    int depth = 0;
    QTreeWidgetItem* deepest = disk;
    while (deepest->childCount() > 0) {
        deepest = deepest->child(0);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(disk->child(1)->text(0), QStringLiteral("top"));

    dlg.SelectNode(disk);
    dlg.m_tree->setFocus();
    QTest::keyClick(dlg.m_tree, Qt::Key_Asterisk);
    QTest::qWait(50); // laid out and painted
    int expanded = 0;
    for (QTreeWidgetItem* node = disk; node->isExpanded(); node = node->child(0))
        ++expanded;
    EXPECT_GT(expanded, 100);
    EXPECT_LE(expanded, CQuandrelDlg::kMaxExpandLevels + 1);

    // Deleting the deep branch and closing everything free the nodes without recursion.
    dlg.SelectNode(disk->child(0));
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    EXPECT_EQ(disk->childCount(), 1);
    EXPECT_EQ(list.GetCount(), 3);
    for (int i = 0; i < kDepth; ++i)
        list.AddTail(TItem{QStringLiteral("g"), ITEM_FOLDER, 2 + i, 0, kTestTime});
    dlg.BuildCatalogNodes(list.Next(list.Next(list.Next(list.GetHeadPosition()))));
    dlg.CloseAllCatalogs();
    EXPECT_EQ(dlg.m_tree->topLevelItemCount(), 0);
}
