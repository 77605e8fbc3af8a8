// The find panel's catalog library: hits from catalog files that are not open, each naming its
// file; activating one loads the file and selects the record; a save refreshes the file's index
// in the background.

#include "index/catalog_index.h"
#include "model/catalog_file.h"
#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelDlg.h"
#include "ui/Settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

void WriteCatalog(const QString& path, const QString& catalog, const QStringList& files)
{
    CItemList list;
    list.AddTail(TItem{catalog, ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk 1"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QStringLiteral("Music"), ITEM_FOLDER, 2, 0, 0});
    for (const QString& file : files)
        list.AddTail(TItem{file, ITEM_FILE, 3, 1000, kTestTime});
    ASSERT_TRUE(WriteCatalogFile(list, path));
}

// The panel keeps its scope in the settings: later tests start from the open catalogs again.
struct CScopeSettingsReset {
    ~CScopeSettingsReset()
    {
        Settings().remove(QStringLiteral("find/scope"));
        Settings().remove(QStringLiteral("find/libraryFolder"));
    }
};

} // namespace

TEST(FindLibrary, HitsOfFilesNotOpenLoadTheirFileWhenActivated)
{
    const CScopeSettingsReset reset;
    QTemporaryDir library;
    const QString jazz = library.filePath(QStringLiteral("jazz.xml"));
    const QString rock = library.filePath(QStringLiteral("sub/rock.xml"));
    ASSERT_TRUE(QDir(library.path()).mkpath(QStringLiteral("sub")));
    WriteCatalog(jazz, QStringLiteral("Jazz"), {QStringLiteral("So What.flac"), QStringLiteral("Blue in Green.flac")});
    WriteCatalog(rock, QStringLiteral("Rock"), {QStringLiteral("Whole Lotta Love.mp3"), QStringLiteral("Blue Sky.mp3")});

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
    dlg.SetPrompter(&prompter);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.GetMenuCommand(ID_SEARCH_FIND)->trigger();
    auto* panel = dlg.findChild<CFindDialog*>();
    ASSERT_NE(panel, nullptr);
    panel->m_libraryScope->SetLibrary(library.path());
    QTest::keyClicks(panel->m_editPattern, QStringLiteral("blue"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsSearching(); }, 20000));

    CFindResultsModel* results = panel->m_resultsModel;
    ASSERT_EQ(results->rowCount(), 2) << panel->StatusText().toStdString();
    EXPECT_EQ(results->index(0, FIND_COLUMN_NAME).data().toString(), QStringLiteral("Blue in Green.flac"));
    EXPECT_EQ(results->index(0, FIND_COLUMN_CATALOG).data().toString(), QStringLiteral("Jazz (jazz.xml)"));
    EXPECT_EQ(results->index(1, FIND_COLUMN_CATALOG).data().toString(), QStringLiteral("Rock (rock.xml)"));
    EXPECT_EQ(results->index(1, FIND_COLUMN_PATH).data().toString(), QStringLiteral("Music/"));
    EXPECT_EQ(CheckCatalogIndex(rock), EIndexState::Fresh) << "the search built the missing indexes";

    // Enter on the second hit: rock.xml is loaded and the record selected in the window.
    panel->m_listResults->setCurrentIndex(results->index(1, 0));
    QTest::keyClick(panel->m_listResults, Qt::Key_Return);
    EXPECT_EQ(dlg.Document().CurrentFile(), rock);
    QTreeWidgetItem* music = FindNodeByPath(dlg.m_tree, {QStringLiteral("Rock"), QStringLiteral("Disk 1"), QStringLiteral("Music")});
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(dlg.m_tree->currentItem(), music);

    // Saving the file in the window refreshes its index without blocking the window.
    QTest::qWait(50);
    ASSERT_TRUE(dlg.SaveCatalogFile(rock));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CheckCatalogIndex(rock) == EIndexState::Fresh; }, 20000));

    // Back to the open catalogs: the library's hits go.
    panel->m_libraryScope->m_comboScope->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsSearching(); }, 20000));
    ASSERT_EQ(results->rowCount(), 1);
    EXPECT_EQ(results->index(0, FIND_COLUMN_CATALOG).data().toString(), QStringLiteral("Rock"));
}
