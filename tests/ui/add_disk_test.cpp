// Adding a disk end to end: naming and the counter, placement at the end of the selected node's
// catalog, sizes, folder nodes, selection and list, the eject, the message when no catalog is
// selected, empty paths, scan errors, and the wait dialog that holds the window while the worker
// scans and closes by itself. Also the path edit's helpers: the drive box and the browse dialog.

#include "platform/dir_listing.h"
#include "platform/textformat.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CQuandrelWaitDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace
{

// Catalog A (one disk of 100 bytes), then catalog B.
const Rec kCatalogs[] = {
    {0, ITEM_CATALOG, "A", 100},
    {1, ITEM_DISK, "Old", 100},
    {2, ITEM_FILE, "old.bin", 100},
    {0, ITEM_CATALOG, "B", 0},
};

// A walk that hands out files one after another until the test opens the gate, pausing briefly
// after every few hundred, so that the scan runs for as long as the test needs.
class CGate
{
  public:
    void Open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    // Waits up to `timeout` for the gate; true when it is open.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_bOpen; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

class CGatedWalk final : public CDirectoryWalk
{
  public:
    explicit CGatedWalk(CGate& gate) : m_gate(gate) {}
    bool NextEntry(CDirEntry& entry) override
    {
        if (++m_nCount % 256 == 0 && m_gate.Wait(std::chrono::milliseconds(20)))
            return false;
        m_name = "f" + std::to_string(m_nCount);
        entry.name = m_name.c_str();
        entry.nameLength = m_name.size();
        entry.isFolder = false;
        entry.size = 1;
        entry.time = 0;
        return true;
    }
    bool EnterFolder(const CDirEntry&) override { return false; }
    void LeaveFolder() override {}

  private:
    CGate& m_gate;
    std::string m_name;
    long m_nCount = 0;
};

class CGatedLister final : public CDirectoryLister
{
  public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&) const override
    {
        return std::make_unique<CGatedWalk>(gate);
    }
    mutable CGate gate;
};

// A listing that runs out of memory at once.
class CFailingLister final : public CDirectoryLister
{
    class CWalk final : public CDirectoryWalk
    {
      public:
        bool NextEntry(CDirEntry&) override { throw std::bad_alloc(); }
        bool EnterFolder(const CDirEntry&) override { return false; }
        void LeaveFolder() override {}
    };

  public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&) const override
    {
        return std::make_unique<CWalk>();
    }
};

class AddDisk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.m_pfnStartEject = [this](std::string path) { ejected.push_back(std::move(path)); };
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

        // 187 bytes: docs/c.txt 30, music/a.mp3 100, music/sub/b.mp3 50, top.bin 7.
        ASSERT_TRUE(tree.IsValid());
        ASSERT_TRUE(tree.AddFile("docs/c.txt", 30));
        ASSERT_TRUE(tree.AddFile("music/a.mp3", 100));
        ASSERT_TRUE(tree.AddFile("music/sub/b.mp3", 50));
        ASSERT_TRUE(tree.AddFile("top.bin", 7));
        dlg.m_editPath->setText(tree.Path());
    }

    void LoadCatalogs() { LoadRecords(dlg, kCatalogs, std::size(kCatalogs)); }

    // Presses "&Add"; returns once the wait dialog has ended.
    void ClickAdd() { QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_ADD), Qt::LeftButton); }

    QTreeWidgetItem* Node(const QStringList& path)
    {
        return FindNodeByPath(dlg.m_tree, path);
    }

    static QStringList Children(QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }

    const TItem& Record(QTreeWidgetItem* node) { return dlg.m_itemList.GetAt(CQuandrelDlg::NodePosition(node)); }

    QStringList Names()
    {
        QStringList names;
        for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos;)
            names << dlg.m_itemList.GetNext(pos).name;
        return names;
    }

    QStringList ListColumn(int column)
    {
        QStringList texts;
        for (int row = 0; row < dlg.m_listModel->rowCount(); ++row)
            texts << dlg.m_listModel->index(row, column).data().toString();
        return texts;
    }

    CTempTree tree;
    CScriptedPrompter prompter;
    std::vector<std::string> ejected;
    CQuandrelDlg dlg;
};

TEST_F(AddDisk, TwoAddsNameTheDisksAndPlaceThemAtTheEndOfTheirCatalog)
{
    LoadCatalogs();
    QSignalSpy changed(&dlg, &CQuandrelDlg::CatalogsChanged);
    dlg.SelectNode(Node({"A"}));
    ClickAdd();

    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(prompter.calls.size(), 0);
    EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("2"));
    EXPECT_EQ(Names(), (QStringList{"A", "Old", "old.bin", "Disk 001", "docs", "c.txt", "music", "a.mp3", "sub",
                                    "b.mp3", "top.bin", "B"}));
    QTreeWidgetItem* disk1 = Node({"A", "Disk 001"});
    ASSERT_NE(disk1, nullptr);
    EXPECT_EQ(Record(disk1).size, 187);
    EXPECT_EQ(Record(disk1).kind, ITEM_DISK);
    EXPECT_EQ(Record(Node({"A"})).size, 100 + 187);
    EXPECT_EQ(Children(Node({"A"})), (QStringList{"Old", "Disk 001"}));
    EXPECT_EQ(Children(disk1), (QStringList{"docs", "music"}));
    EXPECT_EQ(Children(Node({"A", "Disk 001", "music"})), QStringList{"sub"});
    EXPECT_EQ(dlg.m_tree->currentItem(), disk1);
    EXPECT_EQ(ListColumn(0), (QStringList{"docs", "music", "top"}));
    EXPECT_EQ(dlg.StatusText(), FormatSizeSummary(187));
    EXPECT_TRUE(dlg.m_bModified);
    EXPECT_GE(changed.count(), 1);

    // A folder deep inside the new disk is selected: the next disk still goes into A, after the
    // first disk's run and before B.
    dlg.SelectNode(Node({"A", "Disk 001", "music", "sub"}));
    ClickAdd();
    EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("3"));
    EXPECT_EQ(Names().mid(10), (QStringList{"top.bin", "Disk 002", "docs", "c.txt", "music", "a.mp3", "sub",
                                            "b.mp3", "top.bin", "B"}));
    QTreeWidgetItem* disk2 = Node({"A", "Disk 002"});
    ASSERT_NE(disk2, nullptr);
    EXPECT_EQ(Record(Node({"A"})).size, 100 + 2 * 187);
    EXPECT_EQ(Record(Node({"B"})).size, 0);
    EXPECT_EQ(dlg.m_tree->currentItem(), disk2);

    // "&Eject media" is ticked at start-up: each add asked for its medium to go.
    const std::string path = QFile::encodeName(tree.Path()).toStdString();
    EXPECT_EQ(ejected, (std::vector<std::string>{path, path}));
}

TEST_F(AddDisk, WithNoCatalogSelectedNothingIsAdded)
{
    struct Case {
        const char* what;
        bool bCatalogs;
    };
    for (const Case& c : {Case{"empty tree", false}, Case{"no selection", true}}) {
        SCOPED_TRACE(c.what);
        dlg.CloseAllCatalogs();
        prompter.calls.clear();
        if (c.bCatalogs) {
            LoadCatalogs();
            dlg.m_tree->setCurrentItem(nullptr);
        }
        const int count = dlg.m_itemList.GetCount();
        ClickAdd();

        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ASSERT_EQ(prompter.calls.size(), 1);
        EXPECT_EQ(prompter.calls[0].text, QStringLiteral("Please select the root catalog."));
        EXPECT_FALSE(prompter.calls[0].bOverModal) << "no wait dialog behind the message";
        EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("Info"));
        EXPECT_EQ(prompter.calls[0].type, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(dlg.m_itemList.GetCount(), count);
        EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("1"));
        EXPECT_FALSE(dlg.m_bModified);
        EXPECT_TRUE(ejected.empty());
    }
}

TEST_F(AddDisk, APathThatCannotBeListedAddsAnEmptyDisk)
{
    LoadCatalogs();
    dlg.m_checkEject->setChecked(false);
    const QString paths[] = {QString(), tree.PathOf("missing")};
    int n = 0;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        dlg.SelectNode(Node({"B"}));
        dlg.m_editPath->setText(path);
        ClickAdd();
        ++n;
        QTreeWidgetItem* disk = Node({"B", QStringLiteral("Disk 00%1").arg(n)});
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(Record(disk).size, 0);
        EXPECT_EQ(disk->childCount(), 0);
        EXPECT_EQ(dlg.m_itemList.GetTail().name, QStringLiteral("Disk 00%1").arg(n));
        EXPECT_EQ(dlg.m_editStartAt->text(), QString::number(n + 1));
    }
    EXPECT_EQ(Record(Node({"B"})).size, 0);
    EXPECT_EQ(prompter.calls.size(), 0);
    EXPECT_TRUE(ejected.empty());
}

TEST_F(AddDisk, TheWaitDialogHoldsTheWindowShowsProgressAndClosesItself)
{
    LoadCatalogs();
    CGatedLister lister;
    dlg.m_pScanLister = &lister;
    dlg.SelectNode(Node({"A"}));

    // Runs inside the wait dialog's modal loop; the gate opens whatever the checks find, so that
    // the add always ends.
    bool checked = false;
    QTimer::singleShot(0, &dlg, [&] {
        const auto check = [&] {
            CQuandrelWaitDlg* wait = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return (wait = qobject_cast<CQuandrelWaitDlg*>(QApplication::activeModalWidget())) != nullptr;
            }));
            EXPECT_EQ(wait->windowTitle(), QStringLiteral("Please wait..."));

            auto text = [wait](int nID) { return qobject_cast<QLabel*>(wait->GetDlgItem(nID))->text(); };
            ASSERT_TRUE(QTest::qWaitFor([&] { return text(IDC_WAIT_FILES).toLongLong() > 0; }));
            // The disk is named, the counter has moved on and the node is in before the scan ends.
            EXPECT_NE(Node({"A", "Disk 001"}), nullptr);
            EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("2"));
            EXPECT_EQ(text(IDC_WAIT_FOLDERS), QStringLiteral("0"));
            EXPECT_TRUE(text(IDC_WAIT_BYTES).startsWith(text(IDC_WAIT_FILES) + QStringLiteral(" bytes")));
            EXPECT_EQ(wait->GetDlgItem(IDC_WAIT_CURRENT)->toolTip(), tree.Path());

            // Nothing the user does ends it.
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
                QTest::keyClick(wait, key);
            QTest::mouseClick(wait->GetDlgItem(IDOK), Qt::LeftButton);
            QTest::mouseClick(wait->GetDlgItem(IDCANCEL), Qt::LeftButton);
            EXPECT_FALSE(wait->close());
            EXPECT_TRUE(wait->isVisible());
            EXPECT_TRUE(wait->IsWorking());
            checked = true;
        };
        check();
        lister.gate.Open();
    });
    ClickAdd();

    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTreeWidgetItem* disk = Node({"A", "Disk 001"});
    ASSERT_NE(disk, nullptr);
    EXPECT_GT(Record(disk).size, 0);
    EXPECT_EQ(Record(Node({"A"})).size, 100 + Record(disk).size);
    EXPECT_EQ(dlg.m_listModel->rowCount(), Record(disk).size); // one byte per file
}

TEST_F(AddDisk, ScanErrorsAreShownByTheWindowAndTheDiskStays)
{
    LoadCatalogs();
    CFailingLister lister;
    dlg.m_pScanLister = &lister;
    dlg.SelectNode(Node({"A"}));
    prompter.messageAnswers.enqueue(IDOK);
    ClickAdd();

    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].text, QStringLiteral("Error while searching for files!"));
    EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(prompter.calls[0].type, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(prompter.calls[0].bGuiThread);
    QTreeWidgetItem* disk = Node({"A", "Disk 001"});
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(Record(disk).size, 0);
    EXPECT_EQ(dlg.m_tree->currentItem(), disk);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AddDisk, EjectGetsThePathBytesOnlyWhenTicked)
{
    LoadCatalogs();
    ASSERT_TRUE(tree.AddFolder("Disc \xc3\xa9t\xc3\xa9"));
    dlg.m_editPath->setText(tree.PathOf("Disc \xc3\xa9t\xc3\xa9"));
    for (const bool bTicked : {false, true}) {
        dlg.SelectNode(Node({"B"}));
        dlg.m_checkEject->setChecked(bTicked);
        ClickAdd();
    }
    ASSERT_EQ(ejected.size(), 1u);
    EXPECT_EQ(ejected[0], tree.Path().toStdString() + "/Disc \xc3\xa9t\xc3\xa9");
}

TEST_F(AddDisk, DriveBoxAndBrowseDialogFillThePath)
{
    dlg.m_comboDrive->clear();
    dlg.m_comboDrive->addItems({QStringLiteral("/"), QStringLiteral("/media/u/DISC")});
    dlg.m_editPath->setText(QStringLiteral("/typed"));
    dlg.m_comboDrive->setCurrentIndex(1);
    Q_EMIT dlg.m_comboDrive->activated(1);
    EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("/media/u/DISC"));

    // The browse dialog opens at the path's folder; cancelling keeps the path.
    QPushButton* browse = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BUTTON_BROWSE));
    browse->click();
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].kind, CScriptedPrompter::CallKind::Directory);
    EXPECT_EQ(prompter.calls[0].text, QStringLiteral("Select new disk path:"));
    EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("/media/u/DISC"));
    EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("/media/u/DISC"));

    prompter.directoryAnswers.enqueue(tree.Path());
    browse->click();
    EXPECT_EQ(dlg.m_editPath->text(), tree.Path());
}

} // namespace
