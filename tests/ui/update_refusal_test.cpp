// Update Disk in the window where the scan missed folders or the disk holds hidden names.
#include "model/catalog_file.h"
#include "platform/dir_listing.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CUpdateDiskDlg.h"
#include "ui/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// The platform's listing, but the folder "locked" cannot be entered: counted as a folder that
// could not be read, as a denied one is.
class CLockedFolderLister final : public CDirectoryLister {
public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions& options,
                                              std::string* reason) const override
    {
        std::unique_ptr<CDirectoryWalk> walk = PlatformDirectoryLister().StartWalk(path, options, reason);
        return walk ? std::make_unique<CWalk>(std::move(walk), options.errors) : nullptr;
    }

private:
    class CWalk final : public CDirectoryWalk {
    public:
        CWalk(std::unique_ptr<CDirectoryWalk> inner, CWalkErrors* errors) : m_inner(std::move(inner)), m_errors(errors) {}
        bool NextEntry(CDirEntry& entry) override { return m_inner->NextEntry(entry); }
        bool EnterFolder(const CDirEntry& folder) override
        {
            if (std::strcmp(folder.name, "locked") == 0) {
                if (m_errors)
                    m_errors->Add(EACCES);
                return false;
            }
            return m_inner->EnterFolder(folder);
        }
        void LeaveFolder() override { m_inner->LeaveFolder(); }

    private:
        std::unique_ptr<CDirectoryWalk> m_inner;
        CWalkErrors* m_errors;
    };
};

class UpdateRefusal : public ::testing::Test {
public:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.m_pfnStartEject = [](std::string) {};
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_TRUE(tree.AddFile("locked/inside.txt", 3));
        ASSERT_TRUE(tree.AddFile("top.bin", 7));
        ASSERT_TRUE(tree.AddFile(".dot", 2));
    }

    // Adds the tree as "Disk 001" of catalog "C", with or without hidden names.
    QTreeWidgetItem* AddDisk(bool bHidden)
    {
        dlg.m_checkHidden->setChecked(bHidden);
        dlg.m_editPath->setText(tree.Path());
        dlg.m_editCatalogName->setText(QStringLiteral("C"));
        QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_CREATE_NEW), Qt::LeftButton);
        QTest::mouseClick(dlg.GetDlgItem(IDC_BUTTON_ADD), Qt::LeftButton);
        dlg.m_checkHidden->setChecked(false);
        dlg.Document().SetModified(false);
        return FindNodeByPath(dlg.m_tree, {"C", "Disk 001"});
    }

    // Each summary that shows is handed to the next answer, which ends it.
    void Answer(std::function<void(CUpdateDiskDlg*)> answer)
    {
        answers.push_back(std::move(answer));
        if (answers.size() == 1)
            Wait();
    }
    void Wait()
    {
        QTimer::singleShot(10, &dlg, [this] {
            auto* summary = qobject_cast<CUpdateDiskDlg*>(QApplication::activeModalWidget());
            if (!summary) {
                Wait();
                return;
            }
            auto answer = std::move(answers.front());
            answers.erase(answers.begin());
            answer(summary);
            if (!answers.empty())
                Wait();
        });
    }

    CTempTree tree;
    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
    std::vector<std::function<void(CUpdateDiskDlg*)>> answers;
};

}  // namespace

// A folder that cannot be read: the summary names the error, OK is disabled, and even an accept
// changes nothing.
TEST_F(UpdateRefusal, ScanErrorsDisableOk)
{
    QTreeWidgetItem* disk = AddDisk(false);
    ASSERT_NE(disk, nullptr);
    const QByteArray before = FormatCatalogFile(dlg.m_itemList);
    CLockedFolderLister lister;
    dlg.m_pScanLister = &lister;
    dlg.SelectNode(disk);
    prompter.directoryAnswers.enqueue(tree.Path());
    QString errors;
    bool okEnabled = true;
    Answer([&](CUpdateDiskDlg* summary) {
        errors = summary->m_staticErrors ? summary->m_staticErrors->text() : QString();
        okEnabled = summary->m_buttonOk->isEnabled();
        summary->accept();
    });
    dlg.OnUpdateDisk();
    dlg.m_pScanLister = nullptr;
    EXPECT_EQ(errors, QStringLiteral("Error while searching for files! 1 folder or entry could not be read "
                                     "(Permission denied). The disk cannot be updated from this scan: it would "
                                     "lose records."));
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(FormatCatalogFile(dlg.m_itemList), before);
    EXPECT_FALSE(dlg.Document().IsModified());
}

namespace {

// The hidden-names box is preset by what the disk holds; turning it over scans again the other
// way, and OK then applies that scan.
void CheckHiddenNames(UpdateRefusal& t, bool hidden)
{
    QTreeWidgetItem* disk = t.AddDisk(hidden);
    ASSERT_NE(disk, nullptr);
    t.dlg.SelectNode(disk);
    t.prompter.directoryAnswers.enqueue(t.tree.Path());
    std::vector<std::pair<bool, QString>> seen;  // the box, the summary
    t.Answer([&](CUpdateDiskDlg* summary) {
        seen.emplace_back(summary->m_checkHidden->isChecked(), summary->m_staticSummary->text());
        summary->m_checkHidden->click();
    });
    t.Answer([&](CUpdateDiskDlg* summary) {
        seen.emplace_back(summary->m_checkHidden->isChecked(), summary->m_staticSummary->text());
        summary->accept();
    });
    t.dlg.OnUpdateDisk();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(hidden, QStringLiteral("0 added, 0 removed, 0 changed")));
    EXPECT_EQ(seen[1], std::make_pair(!hidden, hidden ? QStringLiteral("0 added, 1 removed, 0 changed")
                                                      : QStringLiteral("1 added, 0 removed, 0 changed")));
    bool dot = false;
    for (POSITION pos = t.dlg.m_itemList.GetHeadPosition(); pos;) {
        if (t.dlg.m_itemList.GetNext(pos).name == QLatin1String(".dot"))
            dot = true;
    }
    EXPECT_EQ(dot, !hidden);
    EXPECT_TRUE(t.dlg.Document().IsModified());
}

}  // namespace

TEST_F(UpdateRefusal, HiddenNamesAreLeftOutOfADiskWithout)
{
    CheckHiddenNames(*this, false);
}

TEST_F(UpdateRefusal, HiddenNamesAreScannedForADiskWithThem)
{
    CheckHiddenNames(*this, true);
}

// Update Disk starts in the folder it was last given, not in Add's path; Add's path is the start
// only the first time.
TEST_F(UpdateRefusal, UpdateDiskKeepsItsOwnLastFolder)
{
    QTreeWidgetItem* disk = AddDisk(false);
    ASSERT_NE(disk, nullptr);
    Settings().remove(QStringLiteral("dialogs/folder-update-disk"));
    dlg.m_editPath->setText(QStringLiteral("/elsewhere"));
    dlg.SelectNode(disk);
    prompter.directoryAnswers.enqueue(QString());  // cancelled: nothing remembered
    dlg.OnUpdateDisk();
    prompter.directoryAnswers.enqueue(tree.Path());
    Answer([](CUpdateDiskDlg* summary) { summary->reject(); });
    dlg.OnUpdateDisk();
    dlg.m_editPath->setText(QStringLiteral("/another"));
    prompter.directoryAnswers.enqueue(QString());
    dlg.OnUpdateDisk();

    QStringList starts;
    for (const auto& call : prompter.calls)
        if (call.kind == CScriptedPrompter::CallKind::Directory)
            starts.append(call.caption);
    EXPECT_EQ(starts, (QStringList{QStringLiteral("/elsewhere"), QStringLiteral("/elsewhere"), tree.Path()}));
}
