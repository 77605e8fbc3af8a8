// The duplicates panel (groups, activation, delete through the list's question, refresh on change)
// and "&Update Disk..." (folder question, wait dialog, summary with details, OK applies, Cancel
// leaves everything as it was).

#include "model/catalog_file.h"
#include "tests/support/pausing_lister.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CDuplicatesDialog.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CQuandrelWaitDlg.h"
#include "ui/CUpdateDiskDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{

// "song.mp3" on two disks of A and on B's disk; "solo.txt" once.
const Rec kCatalogs[] = {
    {0, ITEM_CATALOG, "A", 605},     {1, ITEM_DISK, "D1", 300},   {2, ITEM_FOLDER, "music", 300},
    {3, ITEM_FILE, "song.mp3", 300}, {1, ITEM_DISK, "D2", 305},   {2, ITEM_FILE, "song.mp3", 300},
    {2, ITEM_FILE, "solo.txt", 5},   {0, ITEM_CATALOG, "B", 300}, {1, ITEM_DISK, "D3", 300},
    {2, ITEM_FILE, "song.mp3", 300},
};

// Walks the list from its head with GetNext until the position comes back null, so the names
// follow the records' stored order.
QStringList Names(const CItemList& list)
{
    QStringList names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names << list.GetNext(pos).name;
    return names;
}

// The fixture shows the main dialog with its message boxes going to the scripted prompter, loads
// kCatalogs and opens the duplicates panel through its menu command; SetUp asserts the panel
// exists and is visible.
class DuplicatesPanel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        LoadRecords(dlg, kCatalogs, std::size(kCatalogs));
        dlg.GetMenuCommand(ID_SEARCH_DUPLICATES)->trigger();
        panel = dlg.findChild<CDuplicatesDialog*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());
    }

    // Runs "&Find" (or waits for a refresh already due) until the panel shows the outcome.
    bool Find(bool bPress = true)
    {
        // The spy exists before the click, so a SearchFinished emitted during the click is already
        // counted and the wait is skipped; with bPress false it only waits, up to five seconds,
        // for a search already due.
        QSignalSpy finished(panel, &CDuplicatesDialog::SearchFinished);
        if (bPress)
            QTest::mouseClick(panel->m_buttonFind, Qt::LeftButton);
        return finished.count() > 0 || finished.wait(5000);
    }

    // "group text: member, member" for each group.
    QStringList Groups() const
    {
        // Each line is the group row's text, ": ", then each member as catalog/disk/path plus
        // name; path and name are joined without a separator, so "A/D1/" + "music/" + "song.mp3",
        // and a file at the disk's top gives "A/D2/" + "" + "song.mp3".
        QStringList lines;
        CDuplicatesModel* model = panel->m_resultsModel;
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            QStringList members;
            for (int m = 0; m < model->rowCount(group); ++m)
                members << model->index(m, FIND_COLUMN_CATALOG, group).data().toString() + QLatin1Char('/') +
                               model->index(m, FIND_COLUMN_DISK, group).data().toString() + QLatin1Char('/') +
                               model->index(m, FIND_COLUMN_PATH, group).data().toString() +
                               model->index(m, FIND_COLUMN_NAME, group).data().toString();
            lines << group.data().toString() + QStringLiteral(": ") + members.join(QStringLiteral(", "));
        }
        return lines;
    }

    QModelIndex Member(int group, int member) const
    {
        // Members are the children of the group row at column 0, in the model's row order.
        return panel->m_resultsModel->index(member, 0, panel->m_resultsModel->index(group, 0));
    }

    // prompter is declared before dlg, so it is built first and destroyed last, outliving the
    // dialog that holds its pointer.
    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
    CDuplicatesDialog* panel = nullptr;
};

TEST_F(DuplicatesPanel, GroupsEverythingOrTheSelectedNode)
{
    // Three 300-byte copies of song.mp3 form one group, wasting 300 × (3 − 1) = 600 bytes;
    // solo.txt occurs once and forms none.
    ASSERT_TRUE(Find());
    EXPECT_EQ(Groups(), QStringList{QStringLiteral(
                            "3 files, 300 bytes each, 600 bytes wasted: A/D1/music/song.mp3, A/D2/song.mp3, B/D3/song.mp3")});
    EXPECT_EQ(panel->StatusText(), QStringLiteral("1 group, 600 bytes wasted"));
    // Group rows are headers and cannot be selected; only their members can.
    EXPECT_FALSE(panel->m_resultsModel->flags(panel->m_resultsModel->index(0, 0)) & Qt::ItemIsSelectable);

    // The scope is the node selected when "&Find" is pressed.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"A"}));
    // Scoped to catalog A, two copies remain: 300 × (2 − 1) = 300 bytes wasted.
    panel->m_comboScope->setCurrentIndex(DUPLICATES_SCOPE_SELECTED);
    ASSERT_TRUE(Find());
    EXPECT_EQ(Groups(), QStringList{QStringLiteral(
                            "2 files, 300 bytes each, 300 bytes wasted: A/D1/music/song.mp3, A/D2/song.mp3")});
    // Selecting B and pressing again reruns with the new node; B's single copy yields no group.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"B"}));
    ASSERT_TRUE(Find());
    EXPECT_TRUE(Groups().isEmpty());
    EXPECT_EQ(panel->StatusText(), QStringLiteral("No duplicates"));

    // A limit that is not a size is said so, and nothing runs.
    panel->m_editMinSize->setText(QStringLiteral("lots"));
    // A size that does not parse still ends in SearchFinished, so Find returns true, and the
    // status names the field's error.
    ASSERT_TRUE(Find());
    EXPECT_TRUE(panel->StatusText().startsWith(QStringLiteral("Size at least: not a size")));
}

TEST_F(DuplicatesPanel, ActivatingAMemberShowsItInTreeAndList)
{
    ASSERT_TRUE(Find());
    const QModelIndex member = Member(0, 0); // A/D1/music/song.mp3
    // The member is made current before activated is emitted; the main tree then moves to the
    // folder holding the file, and the list selects exactly one row showing "song", the name
    // without its extension.
    panel->m_treeResults->setCurrentIndex(member);
    emit panel->m_treeResults->activated(member);
    EXPECT_EQ(dlg.m_tree->currentItem(), FindNodeByPath(dlg.m_tree, {"A", "D1", "music"}));
    const QModelIndexList rows = dlg.m_list->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].data().toString(), QStringLiteral("song"));
}

// Delete in the panel asks the list's question; Yes deletes as the list does (sizes above lowered)
// and the groups are found again without the member; No changes nothing.
TEST_F(DuplicatesPanel, DeleteGoesThroughTheListsDelete)
{
    ASSERT_TRUE(Find());
    // Focus goes to the results tree so the Delete key press reaches it.
    panel->m_treeResults->setFocus();
    panel->m_treeResults->setCurrentIndex(Member(0, 1)); // A/D2/song.mp3

    // The No answer is queued before the key press; the question and caption are the list's own
    // delete question.
    prompter.messageAnswers.enqueue(IDNO);
    QTest::keyClick(panel->m_treeResults, Qt::Key_Delete);
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0].text,
              QStringLiteral("Delete \"song.mp3\" from the catalog?\n\nThe files on the disk are not touched."));
    EXPECT_EQ(prompter.Messages()[0].caption, QStringLiteral("Quandrel"));
    // After No, all three song.mp3 records and the one group remain.
    EXPECT_EQ(Names(dlg.m_itemList).count(QStringLiteral("song.mp3")), 3);
    EXPECT_EQ(panel->m_resultsModel->rowCount(), 1);

    // The member is made current again before the second Delete.
    panel->m_treeResults->setCurrentIndex(Member(0, 1));
    prompter.messageAnswers.enqueue(IDYES);
    // The spy is made before the key press so the refresh search that follows the delete is
    // caught.
    QSignalSpy finished(panel, &CDuplicatesDialog::SearchFinished);
    QTest::keyClick(panel->m_treeResults, Qt::Key_Delete);
    // Yes removes only D2's copy, and each size above it drops by 300: D2 from 305 to 5, catalog A
    // from 605 to 305.
    EXPECT_EQ(Names(dlg.m_itemList), (QStringList{"A", "D1", "music", "song.mp3", "D2", "solo.txt", "B", "D3",
                                                  "song.mp3"}));
    EXPECT_EQ(dlg.m_itemList.GetAt(CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"A", "D2"}))).size, 5);
    EXPECT_EQ(dlg.m_itemList.GetHead().size, 305);
    EXPECT_TRUE(dlg.Document().IsModified());
    // The groups are emptied right after the delete; the refreshed search then finds two copies,
    // 300 bytes wasted.
    EXPECT_TRUE(panel->m_resultsModel->Groups().empty()); // cleared at once, then found again
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(Groups(), QStringList{QStringLiteral(
                            "2 files, 300 bytes each, 300 bytes wasted: A/D1/music/song.mp3, B/D3/song.mp3")});
}

// The fixture writes docs/c.txt (30 bytes) and top.bin (7 bytes), catalogs the folder as catalog C
// with disk "Disk 001" through Create New and Add, clears the modified flag, then alters the files
// so an update has one change of each kind.
class UpdateDisk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.m_pfnStartEject = [](std::string) {};
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_TRUE(tree.AddFile("docs/c.txt", 30));
        ASSERT_TRUE(tree.AddFile("top.bin", 7));
        // Fixed times are set here and set again after the edits below, leaving size as top.bin's
        // only difference and keeping docs from differing by time.
        ASSERT_TRUE(tree.SetTime("docs/c.txt", 1600000000));
        ASSERT_TRUE(tree.SetTime("top.bin", 1600000000));
        ASSERT_TRUE(tree.SetTime("docs", 1600000000));
        dlg.m_editPath->setText(tree.Path());
        dlg.m_editCatalogName->setText(QStringLiteral("C"));
        QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);
        QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_ADD), Qt::LeftButton);
        disk = FindNodeByPath(dlg.m_tree, {"C", "Disk 001"});
        ASSERT_NE(disk, nullptr);
        // Cleared so each test can tell whether the update itself marks the document modified.
        dlg.Document().SetModified(false);

        // The medium changes: a file grows, one goes, a folder comes.
        ASSERT_TRUE(QFile::resize(tree.PathOf("top.bin"), 9));
        ASSERT_TRUE(tree.SetTime("top.bin", 1600000000));
        ASSERT_TRUE(QFile::remove(tree.PathOf("docs/c.txt")));
        ASSERT_TRUE(tree.SetTime("docs", 1600000000));
        ASSERT_TRUE(tree.AddFile("new/n.txt", 4));
    }
    // Answers the summary dialog once it shows: notes what it says, opens the details, then
    // presses OK or Cancel.
    void AnswerSummary(bool bOk)
    {
        // The summary is modal, so OnUpdateDisk blocks in its event loop, and this timer fires
        // inside that loop; while the active modal widget is not the summary, the handler re-arms
        // itself 10 ms later.
        QTimer::singleShot(10, &dlg, [this, bOk] {
            auto* summary = qobject_cast<CUpdateDiskDlg*>(QApplication::activeModalWidget());
            if (!summary) {
                AnswerSummary(bOk);
                return;
            }
            summaryText = summary->m_staticSummary->text();
            // The details list is read only after the button is clicked, and detailsShown records
            // whether the click made it visible.
            QTest::mouseClick(summary->m_buttonDetails, Qt::LeftButton);
            detailsShown = summary->m_listDetails->isVisible();
            const QAbstractItemModel* model = summary->m_listDetails->model();
            for (int row = 0; row < model->rowCount(); ++row)
                details << model->index(row, 0).data().toString();
            // accept or reject ends the modal loop, which lets OnUpdateDisk return to the test.
            if (bOk)
                summary->accept();
            else
                summary->reject();
        });
    }

    CTempTree tree;
    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
    QTreeWidgetItem* disk = nullptr;
    QString summaryText;
    QStringList details;
    bool detailsShown = false;
};

TEST_F(UpdateDisk, OkReplacesTheDisksContents)
{
    dlg.SelectNode(disk);
    prompter.directoryAnswers.enqueue(tree.Path());
    AnswerSummary(true);
    QSignalSpy changed(&dlg, &CQuandrelDlg::CatalogsChanged);
    // The queued folder answer and the armed summary handler let this call run through scan and
    // summary before it returns.
    dlg.OnUpdateDisk();

    // The only prompter call is the folder question, whose caption carries the starting folder,
    // the Path box's text.
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].text, QStringLiteral("Select the folder to update the disk from:"));
    EXPECT_EQ(prompter.calls[0].caption, tree.Path()); // starts at the Path box
    EXPECT_EQ(summaryText, QStringLiteral("1 added, 1 removed, 1 changed"));
    EXPECT_TRUE(detailsShown);
    EXPECT_EQ(details, (QStringList{"- docs/c.txt", "~ top.bin (size 7 -> 9)", "+ new/"}));

    // After OK the disk's records are replaced: docs is kept though empty, new holds n.txt, and
    // disk and catalog both total 9 + 4 = 13 bytes.
    EXPECT_EQ(Names(dlg.m_itemList), (QStringList{"C", "Disk 001", "docs", "new", "n.txt", "top.bin"}));
    EXPECT_EQ(dlg.m_itemList.GetAt(CQuandrelDlg::NodePosition(disk)).size, 13);
    EXPECT_EQ(dlg.m_itemList.GetHead().size, 13);
    QStringList folders;
    for (int i = 0; i < disk->childCount(); ++i)
        folders << disk->child(i)->text(0);
    // The tree shows only folders under the disk, while the list shows its three direct entries:
    // docs, new and top.bin.
    EXPECT_EQ(folders, (QStringList{"docs", "new"}));
    EXPECT_EQ(dlg.m_tree->currentItem(), disk);
    EXPECT_EQ(dlg.m_listModel->rowCount(), 3);
    EXPECT_TRUE(dlg.Document().IsModified());
    EXPECT_GE(changed.count(), 1);
}

// Cancel in the summary leaves the catalogs, the views and the modified flag as they were.
TEST_F(UpdateDisk, CancelLeavesEverythingUnchanged)
{
    // The serialized catalog is the snapshot; equal bytes afterwards show no record changed.
    const QByteArray before = FormatCatalogFile(dlg.m_itemList);
    dlg.SelectNode(disk);
    prompter.directoryAnswers.enqueue(tree.Path());
    AnswerSummary(false);
    dlg.OnUpdateDisk();
    EXPECT_EQ(summaryText, QStringLiteral("1 added, 1 removed, 1 changed"));
    EXPECT_EQ(FormatCatalogFile(dlg.m_itemList), before);
    // The tree still holds only docs under the disk, since new was never added.
    EXPECT_EQ(disk->childCount(), 1);
    EXPECT_FALSE(dlg.Document().IsModified());

    // No folder chosen: nothing is scanned.
    dlg.OnUpdateDisk();
    EXPECT_EQ(FormatCatalogFile(dlg.m_itemList), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A disk row of a catalog's list is a disk too; a folder or a catalog without a row is not.
TEST_F(UpdateDisk, NeedsASelectedDisk)
{
    // A folder under the disk is not a disk: only the info message appears, with no folder
    // question.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"C", "Disk 001", "docs"}));
    dlg.OnUpdateDisk();
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0].text, QStringLiteral("Please select a disk."));
    EXPECT_EQ(prompter.Messages()[0].caption, QStringLiteral("Info"));
    EXPECT_EQ(prompter.Messages()[0].type, unsigned(MB_OK | MB_ICONINFORMATION));

    // The catalog node with its list selection cleared gets the same message, making two.
    dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"C"}));
    dlg.m_list->selectionModel()->clearSelection();
    dlg.OnUpdateDisk();
    EXPECT_EQ(prompter.Messages().size(), 2);

    // Selecting the list's first row, the Disk 001 row, makes it count as the disk: no new
    // message, the update runs and the tree moves to the disk node.
    dlg.m_list->selectionModel()->select(dlg.m_listModel->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    prompter.directoryAnswers.enqueue(tree.Path());
    AnswerSummary(true);
    dlg.OnUpdateDisk();
    EXPECT_EQ(prompter.Messages().size(), 2);
    EXPECT_EQ(summaryText, QStringLiteral("1 added, 1 removed, 1 changed"));
    EXPECT_EQ(dlg.m_tree->currentItem(), disk);
}

} // namespace

// A disk's context menu offers the update; Cancel in the wait dialog stops the update's scan and
// leaves the catalogs, the views and the modified flag as they were, with no summary shown.
TEST_F(UpdateDisk, ContextMenuStartsItAndCancelStopsTheScan)
{
    // Collects the non-separator texts of a context menu built for a position, deleting the menu
    // afterwards.
    const auto texts = [this](POSITION position) {
        QMenu* menu = dlg.MakeContextMenu(position, false);
        QStringList result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result << action->text();
        delete menu;
        return result;
    };
    EXPECT_TRUE(texts(CQuandrelDlg::NodePosition(disk)).contains(QStringLiteral("&Update Disk...")));
    EXPECT_FALSE(texts(CQuandrelDlg::NodePosition(FindNodeByPath(dlg.m_tree, {"C"}))).contains(
        QStringLiteral("&Update Disk...")));

    const QByteArray before = FormatCatalogFile(dlg.m_itemList);
    // Each call of this lister sleeps in 1 ms steps, at most 10000 times, until its stop flag is
    // set, so the scan is still running when Cancel is clicked.
    const CPausingLister lister(1, [](const std::atomic_bool* stop) {
        for (int i = 0; i < 10000 && !(stop && stop->load()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The lister is a local of this test, so the pointer is reset to null before the test ends.
    dlg.m_pScanLister = &lister;
    dlg.SelectNode(disk);
    prompter.directoryAnswers.enqueue(tree.Path());
    bool cancelled = false;
    // The timer fires inside the update's event loop; it waits until the lister has been called,
    // so the scan is under way, then clicks Cancel in the wait dialog.
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return lister.calls >= 1; }, 10000));
        if (CQuandrelWaitDlg* wait = dlg.findChild<CQuandrelWaitDlg*>()) {
            QTest::mouseClick(wait->GetDlgItem(IDCANCEL), Qt::LeftButton);
            cancelled = true;
        }
    });
    // Triggering the menu's action runs the whole update synchronously, returning after the
    // cancelled scan.
    QMenu* menu = dlg.MakeContextMenu(CQuandrelDlg::NodePosition(disk), false);
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("&Update Disk..."))
            action->trigger();
    delete menu;

    EXPECT_TRUE(cancelled);
    EXPECT_EQ(dlg.findChild<CQuandrelWaitDlg*>(), nullptr);
    // AnswerSummary was never armed, so an empty summaryText shows no summary was read.
    EXPECT_EQ(summaryText, QString());
    EXPECT_EQ(FormatCatalogFile(dlg.m_itemList), before);
    EXPECT_FALSE(dlg.Document().IsModified());
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Scan stopped."));
    dlg.m_pScanLister = nullptr;
}
