// Adding a disk end to end: naming and the counter, placement at the end of the selected node's
// catalog, sizes, folder nodes, selection and list, the eject, the message when no catalog is
// selected, empty paths, scan errors, and the wait dialog that holds the window while the worker
// scans and closes by itself. Also the path edit's helpers: the drive box and the browse dialog.

#include "platform/dir_listing.h"
#include "platform/textformat.h"
#include "tests/support/pausing_lister.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CDriveBox.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CQuandrelWaitDlg.h"

#include <QAbstractItemView>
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
#include <thread>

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
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&, const CWalkOptions&, std::string*) const override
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
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&, const CWalkOptions&, std::string*) const override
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
    EXPECT_TRUE(dlg.Document().IsModified());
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
        const char* message;
    };
    // With no catalog at all the message says how to get one.
    for (const Case& c : {Case{"empty tree", false, "Create a catalog (Create new) or load one before adding a disk."},
                          Case{"no selection", true, "Please select the root catalog."}}) {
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
        EXPECT_EQ(prompter.calls[0].text, QString::fromLatin1(c.message));
        EXPECT_FALSE(prompter.calls[0].bOverModal) << "no wait dialog behind the message";
        EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("Info"));
        EXPECT_EQ(prompter.calls[0].type, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(dlg.m_itemList.GetCount(), count);
        EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("1"));
        EXPECT_FALSE(dlg.Document().IsModified());
        EXPECT_TRUE(ejected.empty());
    }
}

TEST_F(AddDisk, APathThatCannotBeReadIsAnErrorAndAddsNothing)
{
    LoadCatalogs();
    const QStringList before = Names();
    // The system's reasons: POSIX's texts; on Windows its own message, as the Win32 listing gives it.
    const auto reason = [](const QString& path, const char* posix) {
#ifdef Q_OS_WIN
        Q_UNUSED(posix);
        std::string text;
        EXPECT_FALSE(PlatformDirectoryLister().StartWalk(path.toStdString(), CWalkOptions(), &text));
        EXPECT_FALSE(text.empty());
        return QString::fromStdString(text);
#else
        Q_UNUSED(path);
        return QString::fromLatin1(posix);
#endif
    };
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {QString(), QStringLiteral("No such file or directory")},
        {tree.PathOf("missing"), reason(tree.PathOf("missing"), "No such file or directory")},
        {tree.PathOf("top.bin"), reason(tree.PathOf("top.bin"), "Not a directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        prompter.calls.clear();
        dlg.SelectNode(Node({"B"}));
        dlg.m_editPath->setText(c.path);
        ClickAdd();
        ASSERT_EQ(prompter.calls.size(), 1);
        EXPECT_EQ(prompter.calls[0].text, QStringLiteral("The folder cannot be read:\n") + c.path +
                                              QLatin1Char('\n') + c.reason);
        EXPECT_EQ(prompter.calls[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(prompter.calls[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(Names(), before);
        EXPECT_EQ(Node({"B"})->childCount(), 0);
        EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("1"));
        EXPECT_FALSE(dlg.Document().IsModified());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(ejected.empty());
}

// The scan of a real tree is stopped while the walk waits at a chosen call of its listing (the
// start, inside a sub-folder, after the last entry), by Cancel, Escape or closing the window:
// the disk never reaches the catalog, the counter and the modified flag are as before, and the
// status bar says so. Closing the window first asks; No lets the scan go on.
TEST_F(AddDisk, AStoppedScanLeavesNothing)
{
    enum class Stop { Cancel, Escape, CloseYes, CloseNoThenCancel };
    // Calls of the fixture's tree: docs, c.txt, end of docs, music, a.mp3, sub, b.mp3, end of
    // sub, end of music, top.bin, end of the root.
    const struct {
        const char* what;
        long atCall;
        Stop how;
    } cases[] = {
        {"Cancel at the start", 1, Stop::Cancel},
        {"Escape in a sub-folder", 5, Stop::Escape},
        {"close box after the last entry", 11, Stop::CloseYes},
        {"close box answered No, then Cancel", 7, Stop::CloseNoThenCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.CloseAllCatalogs();
        LoadCatalogs();
        prompter.calls.clear();
        const QStringList before = Names();
        // The walk waits at the chosen call until the stop flag is up (at most 10 s).
        const CPausingLister lister(c.atCall, [](const std::atomic_bool* stop) {
            for (int i = 0; i < 10000 && !(stop && stop->load()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        dlg.m_pScanLister = &lister;
        dlg.SelectNode(Node({"A"}));
        dlg.m_editStartAt->setText(QStringLiteral("5"));

        bool stopped = false;
        QTimer::singleShot(0, &dlg, [&] {
            const bool reached = QTest::qWaitFor([&] { return lister.calls >= c.atCall; }, 10000);
            CQuandrelWaitDlg* wait = dlg.findChild<CQuandrelWaitDlg*>();
            EXPECT_TRUE(reached);
            if (!wait)
                return;
            // The window is held: its controls do not take input.
            EXPECT_FALSE(dlg.GetDlgItem(IDC_BUTTON_ADD)->isEnabled());
            switch (c.how) {
            case Stop::Cancel:
                QTest::mouseClick(wait->GetDlgItem(IDCANCEL), Qt::LeftButton);
                break;
            case Stop::Escape:
                QTest::keyClick(wait, Qt::Key_Escape);
                break;
            case Stop::CloseYes:
                prompter.messageAnswers.enqueue(IDYES);
                dlg.close();
                break;
            case Stop::CloseNoThenCancel:
                prompter.messageAnswers.enqueue(IDNO);
                dlg.close();
                EXPECT_TRUE(wait->IsWorking());
                QTest::mouseClick(wait->GetDlgItem(IDCANCEL), Qt::LeftButton);
                break;
            }
            stopped = true;
        });
        ClickAdd();

        EXPECT_TRUE(stopped);
        EXPECT_EQ(dlg.findChild<CQuandrelWaitDlg*>(), nullptr);
        EXPECT_TRUE(ejected.empty());
        const bool bAsked = c.how == Stop::CloseYes || c.how == Stop::CloseNoThenCancel;
        ASSERT_EQ(prompter.calls.size(), bAsked ? 1 : 0);
        if (bAsked) {
            EXPECT_EQ(prompter.calls[0].text, QStringLiteral("Stop the scan and quit?"));
            EXPECT_EQ(prompter.calls[0].type, MB_YESNO | MB_ICONQUESTION);
        }
        dlg.m_pScanLister = nullptr;
        if (c.how == Stop::CloseYes) {
            // The add was undone before the close went on, so there was nothing to save.
            EXPECT_FALSE(dlg.isVisible());
            continue;
        }
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("Scan stopped."));
        EXPECT_EQ(Names(), before);
        EXPECT_EQ(Node({"A"})->childCount(), 1);
        EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("5"));
        EXPECT_FALSE(dlg.Document().IsModified());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_ADD)->isEnabled());
    }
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
            ASSERT_TRUE(QTest::qWaitFor([&] { return (wait = dlg.findChild<CQuandrelWaitDlg*>()) != nullptr; }));
            EXPECT_EQ(wait->windowTitle(), QStringLiteral("Please wait..."));

            auto text = [wait](int nID) { return qobject_cast<QLabel*>(wait->GetDlgItem(nID))->text(); };
            // Counts grouped as the list groups sizes (commas in the C locale of the tests).
            ASSERT_TRUE(QTest::qWaitFor([&] { return text(IDC_WAIT_FILES).remove(QLatin1Char(',')).toLongLong() > 1000; }));
            EXPECT_TRUE(text(IDC_WAIT_FILES).contains(QLatin1Char(','))) << text(IDC_WAIT_FILES).toStdString();
            // The disk is named, the counter has moved on and the node is in before the scan ends.
            EXPECT_NE(Node({"A", "Disk 001"}), nullptr);
            EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("2"));
            EXPECT_EQ(text(IDC_WAIT_FOLDERS), QStringLiteral("0"));
            EXPECT_TRUE(text(IDC_WAIT_BYTES).startsWith(text(IDC_WAIT_FILES) + QStringLiteral(" bytes")));
            EXPECT_EQ(wait->GetDlgItem(IDC_WAIT_CURRENT)->toolTip(), tree.Path());

            // OK is no default button, and neither it nor Enter ends the work.
            auto* ok = qobject_cast<QPushButton*>(wait->GetDlgItem(IDOK));
            EXPECT_FALSE(ok->isDefault());
            EXPECT_FALSE(ok->isEnabled()) << "OK has no use while the scan runs";
            EXPECT_TRUE(wait->GetDlgItem(IDCANCEL)->isEnabled());
            QTest::keyClick(wait, Qt::Key_Return);
            QTest::mouseClick(ok, Qt::LeftButton);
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

// A scan that ran out of memory would give a disk with records missing: after the error the add
// is undone and the catalogs are as they were.
TEST_F(AddDisk, ScanErrorsAreShownByTheWindowAndTheAddIsUndone)
{
    LoadCatalogs();
    const int records = dlg.m_itemList.GetCount();
    const QString start = dlg.m_editStartAt->text();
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
    EXPECT_EQ(Node({"A", "Disk 001"}), nullptr);
    EXPECT_EQ(dlg.m_itemList.GetCount(), records);
    EXPECT_EQ(dlg.m_editStartAt->text(), start);
    EXPECT_FALSE(dlg.Document().IsModified());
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

// "Start [C] at" goes on from the disk names of the catalog the selection moves into; within one
// catalog it keeps what the user typed.
TEST_F(AddDisk, StartAtGoesOnFromTheSelectedCatalog)
{
    const Rec records[] = {
        {0, ITEM_CATALOG, "A", 0},  {1, ITEM_DISK, "Disk 001", 0}, {1, ITEM_DISK, "Disk 007", 0},
        {2, ITEM_FOLDER, "f", 0},   {1, ITEM_DISK, "Disk 12", 0},  {0, ITEM_CATALOG, "B", 0},
        {1, ITEM_DISK, "CD 3", 0},
    };
    LoadRecords(dlg, records, std::size(records));
    struct Step {
        QStringList node;
        const char* typed;  // typed into the edit before the step, or nullptr
        const char* start;
    };
    const Step steps[] = {
        {{"A"}, nullptr, "8"},
        {{"A", "Disk 007", "f"}, "42", "42"},  // same catalog: the typed value stays
        {{"B"}, nullptr, "1"},
        {{"A", "Disk 001"}, nullptr, "8"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.node.join('/').toStdString());
        if (step.typed)
            dlg.m_editStartAt->setText(QString::fromLatin1(step.typed));
        dlg.SelectNode(Node(step.node));
        EXPECT_EQ(dlg.m_editStartAt->text(), QString::fromLatin1(step.start));
    }
    // A new catalog starts at 1; the template and digits in use decide what counts.
    dlg.m_editDiskName->setText(QStringLiteral("Disk [C]"));
    dlg.m_comboDigits->setCurrentIndex(1);
    dlg.m_editCatalogName->setText(QStringLiteral("C"));
    QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);
    EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("1"));
    dlg.SelectNode(Node({"A"}));
    EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("13"));
}

// "Hi&dden files" scans dot-names, and the choice is there again at the next start.
TEST_F(AddDisk, HiddenFilesIsUsedAndRemembered)
{
    ASSERT_TRUE(tree.AddFile(".config/x", 1000));
    LoadCatalogs();
    dlg.m_checkEject->setChecked(false);
    for (const bool bHidden : {true, false}) {
        SCOPED_TRACE(bHidden);
        dlg.m_checkHidden->setChecked(bHidden);
        {
            CQuandrelDlg next;
            EXPECT_EQ(next.m_checkHidden->isChecked(), bHidden);
        }
        dlg.SelectNode(Node({"B"}));
        ClickAdd();
        QTreeWidgetItem* disk = dlg.m_tree->currentItem();
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(Record(disk).size, bHidden ? 1187 : 187);
        EXPECT_EQ(Children(disk).contains(QStringLiteral(".config")), bHidden);
    }
}

// The drive box after the mounted volumes changed: entries "LABEL (mount point)", the closed box
// showing the label, the current volume kept while mounted, the path left alone.
TEST_F(AddDisk, DriveBoxFollowsTheMountedVolumes)
{
#ifdef Q_OS_WIN
    const CDriveEntry root{QStringLiteral("System"), QStringLiteral("C:\\")};
    const CDriveEntry stick{QStringLiteral("SANDISK 64GB"), QStringLiteral("E:\\")};
    const CDriveEntry disc{QStringLiteral("DISC"), QStringLiteral("D:\\")};
    const QString gone = QStringLiteral("F:\\");
#else
    const CDriveEntry root{QStringLiteral("/"), QStringLiteral("/")};
    const CDriveEntry stick{QStringLiteral("SANDISK 64GB"), QStringLiteral("/media/alice/SANDISK 64GB")};
    const CDriveEntry disc{QStringLiteral("DISC"), QStringLiteral("/media/alice/DISC")};
    const QString gone = QStringLiteral("/gone");
#endif
    const struct {
        const char* what;
        QList<CDriveEntry> mounted;
        QString current;
        int selected;
    } decisions[] = {
        {"first fill", {stick, root}, QString(), 1},
        {"added", {root, stick, disc}, stick.root, 1},
        {"current removed", {root, disc}, stick.root, 0},
        {"current kept", {disc, stick}, stick.root, 1},
        {"no root", {disc, stick}, gone, 0},
        {"nothing mounted", {}, stick.root, -1},
    };
    for (const auto& d : decisions)
        EXPECT_EQ(ChooseDriveSelection(d.mounted, d.current), d.selected) << d.what;

    auto* box = qobject_cast<CDriveBox*>(dlg.m_comboDrive);
    ASSERT_NE(box, nullptr);
    QList<CDriveEntry> mounted = {root, stick};
    box->m_pfnListDrives = [&mounted] { return mounted; };
    box->Refresh();
    box->setCurrentIndex(1);
    Q_EMIT box->activated(1);
    EXPECT_EQ(dlg.m_editPath->text(), stick.root);
    EXPECT_EQ(box->itemText(1), QStringLiteral("SANDISK 64GB (%1)").arg(stick.root));
    // The drop-down takes the longest entry whole; the closed box paints the label.
    EXPECT_GE(box->view()->minimumWidth(), box->fontMetrics().horizontalAdvance(box->itemText(1)));

    dlg.m_editPath->setText(QStringLiteral("/typed"));
    mounted = {disc, root, stick};
    box->showPopup();  // each opening reads the volumes again
    box->hidePopup();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), 2);
    mounted = {disc, root};
    box->Refresh();
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->RootAt(box->currentIndex()), root.root);
    EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("/typed"));
}

} // namespace
