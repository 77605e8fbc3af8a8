// The window's title and modified mark change once per operation, not once per tree node: every
// change re-sets the title properties of the top-level window, which the window manager handles
// one by one. Counted as the events Qt sends for each title and modified-mark change.

#include "model/catalog_file.h"
#include "platform/dir_listing.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CQuandrelDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// A listing of 100 folders of 100 empty folders each, made up as it is walked.
class CFolderGridLister final : public CDirectoryLister
{
    class CWalk final : public CDirectoryWalk
    {
      public:
        bool NextEntry(CDirEntry& entry) override
        {
            int& next = m_depth == 0 ? m_nTop : m_nInner;
            if (m_depth > 1 || next >= 100)
                return false;
            std::string& name = m_names[m_depth];
            name = (m_depth == 0 ? "a" : "b") + std::to_string(next++);
            entry = CDirEntry();
            entry.name = name.c_str();
            entry.nameLength = name.size();
            entry.isFolder = true;
            return true;
        }
        bool EnterFolder(const CDirEntry&) override
        {
            if (++m_depth == 1)
                m_nInner = 0;
            return true;
        }
        void LeaveFolder() override { --m_depth; }

      private:
        int m_depth = 0;
        int m_nTop = 0;
        int m_nInner = 0;
        std::string m_names[2]; // one per level, valid while the walk is below it
    };

  public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&, const CWalkOptions&, std::string*) const override
    {
        return std::make_unique<CWalk>();
    }
};

// Counts the title and modified-mark changes a window receives.
class CTitleChangeCounter final : public QObject
{
  public:
    explicit CTitleChangeCounter(QWidget* window) { window->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ModifiedChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

class WindowTitle : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.m_pfnStartEject = [](std::string) {};
        dlg.m_checkEject->setChecked(false);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(WindowTitle, LoadOfAHundredThousandRecordsChangesTheTitleAFewTimes)
{
    // One catalog, 10 disks, each with 5,000 folders holding a file each: 100,011 records.
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Big"), ITEM_CATALOG, 0, 0, kTestTime});
    for (int d = 0; d < 10; ++d) {
        list.AddTail(TItem{QStringLiteral("Disk %1").arg(d), ITEM_DISK, 1, 0, kTestTime});
        for (int f = 0; f < 5000; ++f) {
            list.AddTail(TItem{QStringLiteral("folder%1").arg(f), ITEM_FOLDER, 2 + (f % 2), 0, kTestTime});
            list.AddTail(TItem{QStringLiteral("file%1.txt").arg(f), ITEM_FILE, 3 + (f % 2), 1, kTestTime});
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xml"));
    ASSERT_TRUE(WriteCatalogFile(list, path));

    CTitleChangeCounter counter(&dlg);
    dlg.LoadFiles({path});
    ASSERT_EQ(dlg.m_itemList.GetCount(), 100011);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("big.xml[*] - Quandrel"));
    EXPECT_FALSE(dlg.isWindowModified());
    EXPECT_LE(counter.count, 3);
}

TEST_F(WindowTitle, AddOfTenThousandFoldersChangesTheTitleAFewTimes)
{
    CTempTree tree;
    ASSERT_TRUE(tree.IsValid());
    CFolderGridLister lister;
    dlg.m_pScanLister = &lister;
    QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);
    dlg.Document().SetModified(false);
    dlg.m_editPath->setText(tree.Path());

    CTitleChangeCounter counter(&dlg);
    QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_ADD), Qt::LeftButton);
    ASSERT_EQ(dlg.m_itemList.GetCount(), 2 + 100 + 100 * 100);
    EXPECT_TRUE(dlg.isWindowModified());
    EXPECT_LE(counter.count, 3);

    // Marks that do not change the title reach no one.
    counter.count = 0;
    for (int i = 0; i < 10; ++i)
        dlg.Document().SetModified(true);
    EXPECT_EQ(counter.count, 0);
}

} // namespace
