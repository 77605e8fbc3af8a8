// Catalog files from outside the Load dialog (the command line, a drop, Recent Files) and the
// settings kept between runs. Every window test keeps its settings in a temporary file that
// starts empty for each test.

#include "model/catalog_file.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelApp.h"
#include "ui/CQuandrelDlg.h"
#include "ui/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// Settings in a temporary file for the whole test program, emptied before every test, so that
// no test reads what another wrote and none touches the user's own settings.
class CTemporarySettings : public ::testing::EmptyTestEventListener
{
  public:
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        SetSettingsPath(m_dir.filePath(QStringLiteral("quandrel.ini")));
    }
    void OnTestStart(const ::testing::TestInfo&) override { Settings().clear(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { SetSettingsPath(QString()); }

  private:
    QTemporaryDir m_dir;
};

const bool kTemporarySettings = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CTemporarySettings);
    return true;
}();

class FilesAndSettings : public ::testing::Test
{
  protected:
    // A catalog file holding one catalog with one disk.
    QString WriteCatalog(const QString& fileName, const char* catalog)
    {
        CItemList list;
        list.AddTail(TItem{QString::fromUtf8(catalog), ITEM_CATALOG, 0, 5, kTestTime});
        list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 5, kTestTime});
        list.AddTail(TItem{QStringLiteral("f.txt"), ITEM_FILE, 2, 5, kTestTime});
        const QString path = dir.filePath(fileName);
        EXPECT_TRUE(WriteCatalogFile(list, path));
        return path;
    }
    QStringList Roots(const CQuandrelDlg& window)
    {
        QStringList roots;
        for (int i = 0; i < window.m_tree->topLevelItemCount(); ++i)
            roots << window.m_tree->topLevelItem(i)->text(0);
        return roots;
    }

    QTemporaryDir dir;
    CScriptedPrompter prompter;
};

TEST_F(FilesAndSettings, CommandLineFilesLoadAsLoadDoes)
{
    // Options are no files; "--" ends them; relative paths are made absolute.
    const QString cwd = QDir::currentPath();
#ifdef Q_OS_WIN
    const QString absolute = QStringLiteral("C:/x/b.xml");
#else
    const QString absolute = QStringLiteral("/x/b.xml");
#endif
    EXPECT_EQ(CQuandrelApp::CatalogArguments({"quandrel", "a.xml", "-style=fusion", absolute, "--", "-c.xml"}),
              (QStringList{cwd + "/a.xml", absolute, cwd + "/-c.xml"}));
    EXPECT_EQ(CQuandrelApp::CatalogArguments({"quandrel"}), QStringList());

    // Two files merge, in their order, untitled; one file gives the title.
    const QString music = WriteCatalog(QStringLiteral("music.xml"), "Music");
    const QString films = WriteCatalog(QStringLiteral("films.xml"), "Films");
    CQuandrelDlg dlg;
    dlg.SetPrompter(&prompter);
    dlg.LoadFiles({music, films});
    EXPECT_EQ(Roots(dlg), (QStringList{"Music", "Films"}));
    EXPECT_TRUE(dlg.Document().IsUntitled());
    dlg.LoadFiles({films});
    EXPECT_EQ(Roots(dlg), QStringList{"Films"});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("films.xml[*] - Quandrel"));
    EXPECT_TRUE(prompter.calls.isEmpty());
}

TEST_F(FilesAndSettings, DroppedFilesLoadAndOthersAreRefused)
{
    const QString music = WriteCatalog(QStringLiteral("music.xml"), "Music");
    CQuandrelDlg dlg;
    dlg.SetPrompter(&prompter);
    dlg.Document().SetModified(true); // unsaved work: the drop asks first, as Load does
    prompter.messageAnswers.enqueue(IDNO);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(music)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);
    EXPECT_EQ(Roots(dlg), QStringList{"Music"});
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0].text, QStringLiteral("Save newly created catalog(s) to a file?\n"));

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://host/x.xml"))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&dlg, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(FilesAndSettings, RecentFilesKeepTheLastEightAndDropMissingOnes)
{
    CQuandrelDlg dlg;
    dlg.SetPrompter(&prompter);
    QStringList written;
    for (int i = 0; i < 10; ++i)
        written.prepend(WriteCatalog(QStringLiteral("c%1.xml").arg(i), "C"));
    for (int i = 9; i >= 0; --i)
        dlg.LoadFiles({written.at(i)});
    EXPECT_EQ(dlg.Document().RecentFiles(), written.mid(0, 8)) << "newest first";

    // The menu lists them; a missing one is dropped when chosen, with a message.
    QMenu* recent = nullptr;
    for (QMenu* menu : dlg.findChildren<QMenu*>())
        if (menu->title() == QStringLiteral("&Recent Files"))
            recent = menu;
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 8);
    EXPECT_EQ(recent->actions().at(1)->text(), QStringLiteral("&2 ") + written.at(1));
    ASSERT_TRUE(QFile::remove(written.at(1)));
    recent->actions().at(1)->trigger();
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0].text, QStringLiteral("The catalog file no longer exists:\n") + written.at(1));
    EXPECT_FALSE(dlg.Document().RecentFiles().contains(written.at(1)));
    EXPECT_EQ(recent->actions().size(), 7);
    recent->actions().at(2)->trigger();
    EXPECT_EQ(dlg.Document().CurrentFile(), written.at(3));
    EXPECT_EQ(dlg.Document().RecentFiles().first(), written.at(3));

    // The next run has the same list.
    CQuandrelDlg next;
    EXPECT_EQ(next.Document().RecentFiles(), dlg.Document().RecentFiles());
}

TEST_F(FilesAndSettings, WindowAndPanelChoicesComeBackNextRun)
{
    QRect geometry;
    QList<int> splitter;
    {
        CQuandrelDlg dlg;
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.resize(dlg.size() + QSize(40, 30));
        QList<int> sizes = dlg.m_splitter->sizes();
        sizes[0] += 50;
        sizes[1] -= 50;
        dlg.m_splitter->setSizes(sizes);
        splitter = dlg.m_splitter->sizes();
        dlg.m_editDiskName->setText(QStringLiteral("Backup [C]"));
        dlg.m_comboDigits->setCurrentIndex(4);
        dlg.m_checkEject->setChecked(false);
        dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
        auto* panel = dlg.findChild<CFindDialog*>();
        ASSERT_NE(panel, nullptr);
        panel->m_comboMode->setCurrentIndex(SEARCH_MODE_WILDCARD);
        panel->m_checkMatchCase->setChecked(true);
        panel->m_comboKind->setCurrentIndex(SEARCH_KIND_FOLDERS);
        geometry = dlg.geometry();
        dlg.GetMenuCommand(ID_FILE_EXIT)->trigger(); // the settings are written on the way out
    }
    EXPECT_EQ(Settings().value(QStringLiteral("add/template")).toString(), QStringLiteral("Backup [C]"));

    CQuandrelDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.size(), geometry.size());
    EXPECT_EQ(dlg.m_splitter->sizes(), splitter);
    EXPECT_EQ(dlg.m_editDiskName->text(), QStringLiteral("Backup [C]"));
    EXPECT_EQ(dlg.m_comboDigits->currentText(), QStringLiteral("5"));
    EXPECT_FALSE(dlg.m_checkEject->isChecked());
    CFindDialog panel(&dlg);
    EXPECT_EQ(panel.m_comboMode->currentIndex(), SEARCH_MODE_WILDCARD);
    EXPECT_TRUE(panel.m_checkMatchCase->isChecked());
    EXPECT_EQ(panel.m_comboKind->currentIndex(), SEARCH_KIND_FOLDERS);
}

TEST(FindPanelPlace, BesideTheWindowWhereThereIsRoom)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(600, 500);
    const struct {
        QRect owner;
        QPoint expected;
    } kCases[] = {
        {{100, 100, 800, 600}, {900, 100}},  // room on the right
        {{1000, 50, 800, 600}, {400, 50}},   // only on the left
        {{100, 800, 800, 600}, {900, 580}},  // kept on the screen vertically
        {{300, 100, 1400, 900}, {0, 100}},   // no room: the roomier side, at the screen's edge
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CFindDialog::PlaceBeside(c.owner, panel, screen), c.expected) << c.owner.x();
}

} // namespace

// Each kind of file keeps its own last folder: every export its own, Load and Save As of catalog
// files one together.
TEST(DialogFolders, OneFolderPerKindOfFile)
{
    const struct {
        const char* filter;
        const char* suffix;
        const char* key;
    } cases[] = {
        {"XML Files (*.xml);;All Files (*)", "xml", "dialogs/folder-xml-files"},
        {"CSV Files (semicolon-separated) (*.csv);;All Files (*)", "csv", "dialogs/folder-csv-files"},
        {"HTML Files (*.html);;All Files (*)", "html", "dialogs/folder-html-files"},
        {"Browsable HTML Files (*.html);;All Files (*)", "html", "dialogs/folder-browsable-html-files"},
        {"", "xml", "dialogs/folder-xml"},
        {"", "", "dialogs/folder-any"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogFolderKey(QString::fromUtf8(c.filter), QString::fromUtf8(c.suffix)), QString::fromUtf8(c.key))
            << c.filter;
}

// "threads" in the [scan] section: Automatic (or anything else) leaves the choice to the device
// and the machine.
TEST(ScanThreadsSetting, AutomaticOneOrTwo)
{
    const struct {
        const char* value;
        int threads;
    } cases[] = {{"Automatic", 0}, {"", 0}, {"1", 1}, {" 2 ", 2}, {"3", 0}, {"0", 0}, {"two", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseScanThreads(QString::fromUtf8(c.value)), c.threads) << c.value;
}
