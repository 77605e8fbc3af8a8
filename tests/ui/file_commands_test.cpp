// The file commands on real catalog files: the document states through create, save, change,
// close and load (one file, several, a failing one), the questions before closing or replacing
// unsaved work, failed saves, the About box and the two exports.

#include "model/catalog_file.h"
#include "platform/system_error.h"
#include "tests/ui/scripted_prompter.h"
#include "ui/CQuandrelDlg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace
{

const QString kXmlFilter = QStringLiteral("XML Files (*.xml);;All Files (*)");
const QString kNewWorkQuestion = QStringLiteral("Save newly created catalog(s) to a file?\n");
const QString kChangesQuestion = QStringLiteral("Save changes in current catalog?\n\nFile: ");
// An untitled document (merged, or read in part from a damaged file) names no file as the target.
const QString kUntitledQuestion = QStringLiteral("Save the open catalog(s) to a new file?\n");
// A save into a folder that does not exist, with the system's reason.
#ifdef Q_OS_WIN
const QString kSaveFailed = QStringLiteral("Failed to save catalog file.\n\n") + SystemErrorText(ERROR_PATH_NOT_FOUND);
#else
const QString kSaveFailed = QStringLiteral("Failed to save catalog file.\n\n") + SystemErrorText(ENOENT);
#endif
constexpr unsigned kQuestionType = MB_YESNOCANCEL | MB_ICONQUESTION;

class FileCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // A catalog file holding one catalog `name` with one disk that holds one folder.
    QString WriteCatalog(const QString& fileName, const QString& name)
    {
        CItemList list(10);
        list.AddTail(TItem{name, ITEM_CATALOG, 0, 5, 0});
        list.AddTail(TItem{name + QStringLiteral(" disk"), ITEM_DISK, 1, 5, 0});
        list.AddTail(TItem{QStringLiteral("folder"), ITEM_FOLDER, 2, 5, 0});
        list.AddTail(TItem{QStringLiteral("file.txt"), ITEM_FILE, 3, 5, 0});
        const QString path = PathOf(fileName);
        EXPECT_TRUE(WriteCatalogFile(list, path));
        return path;
    }

    // The catalog names a file holds, in order.
    static QStringList CatalogsIn(const QString& path)
    {
        CItemList list(10);
        EXPECT_EQ(ReadCatalogFile(list, path).outcome, ReadOutcome::Accepted) << path.toStdString();
        QStringList names;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const TItem& item = list.GetNext(pos);
            if (item.level == 0)
                names << item.name;
        }
        return names;
    }

    QStringList RootNodes() const
    {
        QStringList names;
        for (int i = 0; i < dlg.m_tree->topLevelItemCount(); ++i)
            names << dlg.m_tree->topLevelItem(i)->text(0);
        return names;
    }

    void Click(int nID) { QTest::mouseClick(dlg.GetDlgItem(nID), Qt::LeftButton); }
    void Command(int nID) { dlg.GetMenuCommand(nID)->trigger(); }

    void CreateCatalog(const QString& name)
    {
        dlg.m_editCatalogName->setText(name);
        Click(IDC_BUTTON_CREATE_NEW);
    }

    void Load(const QStringList& paths)
    {
        prompter.openAnswers.enqueue(paths);
        Click(IDC_BUTTON_LOAD);
    }

    // Title, untitled flag, modified flag and current file at once.
    void ExpectDocument(const QString& title, bool bUntitled, bool bModified, const QString& currentFile)
    {
        // The title marks unsaved changes the desktop's way, in place of "[*]".
        EXPECT_EQ(dlg.windowTitle().remove(QStringLiteral("[*]")), title);
        EXPECT_EQ(dlg.Document().IsUntitled(), bUntitled);
        EXPECT_EQ(dlg.Document().IsModified(), bModified);
        EXPECT_EQ(dlg.isWindowModified(), bModified);
        EXPECT_EQ(dlg.Document().CurrentFile(), currentFile);
    }

    void ExpectMessage(int index, const QString& text, const QString& caption, unsigned type)
    {
        const QVector<CScriptedPrompter::Call> messages = prompter.Messages();
        ASSERT_LT(index, messages.size());
        EXPECT_EQ(messages[index].text, text);
        EXPECT_EQ(messages[index].caption, caption);
        EXPECT_EQ(messages[index].type, type);
    }

    QTemporaryDir dir;
    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(FileCommands, NewWorkIsSavedAsThenChangedSavedAndClosed)
{
    CreateCatalog(QStringLiteral("First"));
    ExpectDocument(QStringLiteral("Quandrel"), true, true, QString());

    // Untitled: Save asks for a name.
    const QString path = PathOf(QStringLiteral("work.xml"));
    prompter.saveAnswers.enqueue(path);
    Click(IDC_BUTTON_SAVE);
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].kind, CScriptedPrompter::CallKind::SaveFile);
    EXPECT_EQ(prompter.calls[0].caption, kXmlFilter);
    EXPECT_EQ(prompter.calls[0].defaultSuffix, QStringLiteral("xml"));
    ExpectDocument(QStringLiteral("work.xml - Quandrel"), false, false, path);
    EXPECT_EQ(CatalogsIn(path), QStringList{"First"});

    // Changed, then saved to the same file without a dialog; the title stays.
    CreateCatalog(QStringLiteral("Second"));
    ExpectDocument(QStringLiteral("work.xml - Quandrel"), false, true, path);
    Command(ID_FILE_SAVE);
    EXPECT_EQ(prompter.calls.size(), 1);
    ExpectDocument(QStringLiteral("work.xml - Quandrel"), false, false, path);
    EXPECT_EQ(CatalogsIn(path), (QStringList{"First", "Second"}));

    // Nothing modified: Close asks nothing and empties the window.
    Click(IDC_BUTTON_CLOSE);
    EXPECT_EQ(prompter.calls.size(), 1);
    ExpectDocument(QStringLiteral("Quandrel"), true, false, QString());
    EXPECT_EQ(dlg.m_tree->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.m_itemList.GetCount(), 0);

    // Save As of loaded catalogs moves the document to the new file.
    Load({path});
    const QString copy = PathOf(QStringLiteral("copy.xml"));
    prompter.saveAnswers.enqueue(copy);
    Command(ID_FILE_SAVE_AS);
    ExpectDocument(QStringLiteral("copy.xml - Quandrel"), false, false, copy);
    EXPECT_EQ(CatalogsIn(copy), (QStringList{"First", "Second"}));
    EXPECT_EQ(prompter.unanswered, 0);
}

TEST_F(FileCommands, LoadOfOneFileTitlesTheWindowAndSaveWritesItBack)
{
    const QString path = WriteCatalog(QStringLiteral("music.xml"), QStringLiteral("Music"));
    Load({path});
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(prompter.calls[0].kind, CScriptedPrompter::CallKind::OpenFiles);
    EXPECT_EQ(prompter.calls[0].caption, kXmlFilter);
    ExpectDocument(QStringLiteral("music.xml - Quandrel"), false, false, path);
    EXPECT_EQ(RootNodes(), QStringList{"Music"});
    EXPECT_EQ(dlg.m_tree->currentItem(), dlg.m_tree->topLevelItem(0));
    EXPECT_EQ(dlg.m_listModel->rowCount(), 1); // its disk

    CreateCatalog(QStringLiteral("More"));
    Click(IDC_BUTTON_SAVE);
    EXPECT_EQ(prompter.calls.size(), 1); // no dialog
    EXPECT_EQ(CatalogsIn(path), (QStringList{"Music", "More"}));

    // Closing from a disk's file view puts the catalog columns back and empties both views.
    dlg.SelectNode(dlg.m_tree->topLevelItem(0)->child(0));
    ASSERT_EQ(dlg.m_nListMode, LIST_MODE_FILES);
    Click(IDC_BUTTON_CLOSE);
    EXPECT_EQ(prompter.calls.size(), 1);
    ExpectDocument(QStringLiteral("Quandrel"), true, false, QString());
    EXPECT_EQ(dlg.m_nListMode, LIST_MODE_DISKS);
    EXPECT_EQ(dlg.m_listModel->rowCount(), 0);
    EXPECT_EQ(dlg.StatusText(), QString());
}

TEST_F(FileCommands, LoadOfSeveralFilesMergesThemInSelectionOrder)
{
    const QString c = WriteCatalog(QStringLiteral("c.xml"), QStringLiteral("C"));
    const QString a = WriteCatalog(QStringLiteral("a.xml"), QStringLiteral("A"));
    const QString b = WriteCatalog(QStringLiteral("b.xml"), QStringLiteral("B"));
    QSignalSpy changed(&dlg, &CQuandrelDlg::CatalogsChanged);
    Load({c, a, b});

    EXPECT_EQ(RootNodes(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(dlg.m_itemList.GetCount(), 12);
    EXPECT_EQ(dlg.m_tree->currentItem(), dlg.m_tree->topLevelItem(2));
    ExpectDocument(QStringLiteral("Quandrel"), true, false, b);
    EXPECT_GE(changed.count(), 1);

    // A merge is saved under a new name.
    Click(IDC_BUTTON_SAVE);
    ASSERT_EQ(prompter.calls.size(), 2);
    EXPECT_EQ(prompter.calls[1].kind, CScriptedPrompter::CallKind::SaveFile);
}

TEST_F(FileCommands, LoadWithAFailingFileAsksWhetherToGoOn)
{
    struct Case {
        int answer;
        QStringList roots;
        const char* title;
        bool bUntitled;
        int currentIndex; // into the three paths
    };
    const Case cases[] = {
        {IDYES, {"First", "Third"}, "Quandrel", true, 2},
        {IDNO, {"First"}, "first.xml - Quandrel", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        dlg.CloseAllCatalogs();
        prompter.calls.clear();
        const QStringList paths{WriteCatalog(QStringLiteral("first.xml"), QStringLiteral("First")),
                                PathOf(QStringLiteral("bad.xml")),
                                WriteCatalog(QStringLiteral("third.xml"), QStringLiteral("Third"))};
        QFile bad(paths[1]);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a catalog");
        bad.close();

        prompter.messageAnswers.enqueue(c.answer);
        Load(paths);

        // One box: the file, why it is no catalog, and the question whether to go on.
        ASSERT_EQ(prompter.Messages().size(), 1);
        ExpectMessage(0,
                      QStringLiteral("Failed to load XML file.\n\nFile: ") + QDir::toNativeSeparators(paths[1]) +
                          QStringLiteral("\n\nnot a catalog file: it holds no XML element\n\nLoad the other files?"),
                      QStringLiteral("Error"), MB_YESNO | MB_ICONERROR);
        EXPECT_EQ(RootNodes(), c.roots);
        ExpectDocument(QString::fromLatin1(c.title), c.bUntitled, false, paths[c.currentIndex]);
    }
}

TEST_F(FileCommands, LoadAsksBeforeReplacingUnsavedWork)
{
    const QString path = WriteCatalog(QStringLiteral("other.xml"), QStringLiteral("Other"));
    CreateCatalog(QStringLiteral("Unsaved"));

    // A cancelled file dialog asks nothing and changes nothing.
    Click(IDC_BUTTON_LOAD);
    EXPECT_EQ(prompter.Messages().size(), 0);
    EXPECT_EQ(RootNodes(), QStringList{"Unsaved"});

    // Cancel keeps the work; No lets the file replace it.
    prompter.messageAnswers.enqueue(IDCANCEL);
    Load({path});
    ExpectMessage(0, kNewWorkQuestion, QStringLiteral("Warning"), kQuestionType);
    EXPECT_EQ(RootNodes(), QStringList{"Unsaved"});
    EXPECT_TRUE(dlg.Document().IsModified());

    prompter.messageAnswers.enqueue(IDNO);
    Load({path});
    EXPECT_EQ(RootNodes(), QStringList{"Other"});
    ExpectDocument(QStringLiteral("other.xml - Quandrel"), false, false, path);
}

TEST_F(FileCommands, ExitWithChangesFollowsTheAnswer)
{
    struct Case {
        int answer;
        bool bCloseBox; // the window's close box rather than "E&xit"
        bool bEnds;
        QStringList savedCatalogs;
    };
    const Case cases[] = {
        {IDYES, false, true, {"Saved", "Added"}},
        {IDNO, true, true, {"Saved"}},
        {IDCANCEL, false, false, {"Saved"}},
        {IDCANCEL, true, false, {"Saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << (c.bCloseBox ? " close box" : " exit"));
        dlg.CloseAllCatalogs();
        prompter.calls.clear();
        const QString path = WriteCatalog(QStringLiteral("exit.xml"), QStringLiteral("Saved"));
        Load({path});
        CreateCatalog(QStringLiteral("Added"));

        prompter.messageAnswers.enqueue(c.answer);
        if (c.bCloseBox)
            dlg.close();
        else
            Command(ID_FILE_EXIT);

        ASSERT_EQ(prompter.Messages().size(), 1);
        ExpectMessage(0, kChangesQuestion + path, QStringLiteral("Warning"), kQuestionType);
        EXPECT_EQ(dlg.isVisible(), !c.bEnds);
        EXPECT_EQ(CatalogsIn(path), c.savedCatalogs);
        if (c.bEnds) {
            EXPECT_EQ(dlg.m_itemList.GetCount(), 0);
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        } else {
            EXPECT_EQ(RootNodes(), (QStringList{"Saved", "Added"}));
            EXPECT_TRUE(dlg.Document().IsModified());
        }
    }
}

TEST_F(FileCommands, YesWithoutASavedFileKeepsTheWindowOpen)
{
    CreateCatalog(QStringLiteral("Work"));

    // Yes, then the save dialog is cancelled.
    prompter.messageAnswers.enqueue(IDYES);
    Command(ID_FILE_EXIT);
    ExpectMessage(0, kNewWorkQuestion, QStringLiteral("Warning"), kQuestionType);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(RootNodes(), QStringList{"Work"});

    // Yes, then the file cannot be written.
    prompter.messageAnswers.enqueue(IDYES);
    prompter.saveAnswers.enqueue(PathOf(QStringLiteral("missing/work.xml")));
    dlg.close();
    ExpectMessage(2, kSaveFailed, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    EXPECT_TRUE(dlg.isVisible());
    ExpectDocument(QStringLiteral("Quandrel"), true, true, QString());
}

TEST_F(FileCommands, FailedSaveLeavesTheDocumentAsItWas)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    const QString path = WriteCatalog(QStringLiteral("gone/cat.xml"), QStringLiteral("Cat"));
    Load({path});
    CreateCatalog(QStringLiteral("New"));
    ASSERT_TRUE(QDir(PathOf(QStringLiteral("gone"))).removeRecursively());

    Click(IDC_BUTTON_SAVE);
    ExpectMessage(0, kSaveFailed, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    ExpectDocument(QStringLiteral("cat.xml - Quandrel"), false, true, path);

    prompter.saveAnswers.enqueue(PathOf(QStringLiteral("gone/other.xml")));
    Command(ID_FILE_SAVE_AS);
    ExpectMessage(1, kSaveFailed, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    ExpectDocument(QStringLiteral("cat.xml - Quandrel"), false, true, path);
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("gone/other.xml"))));
}

TEST_F(FileCommands, ClosedWorkLeavesNothingToSave)
{
    CreateCatalog(QStringLiteral("Work"));
    prompter.messageAnswers.enqueue(IDNO);
    Command(ID_FILE_CLOSE);
    ExpectDocument(QStringLiteral("Quandrel"), true, false, QString());

    // Nothing is open: no question offers to save an empty catalog.
    Command(ID_FILE_CLOSE);
    Command(ID_FILE_EXIT);
    EXPECT_EQ(prompter.Messages().size(), 1);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FileCommands, AboutShowsTheNoticeLicenceAndWhereTheSourceIs)
{
    Command(ID_HELP_ABOUT);
    ExpectMessage(0,
                  QStringLiteral("Quandrel\nVersion " QUANDREL_VERSION "\n\n"
                                 "Copyright:\nCopyright (c) 2026 The Quandrel developers\n\n"
                                 "License:\nMIT License\nSee the LICENSE file.\n\n"
                                 "Source:\nThe source code comes with the program;\n"
                                 "its README tells how to build, use and test it."),
                  QStringLiteral("About..."), MB_OK | MB_ICONINFORMATION);
}

TEST(ExportFileName, IsTheCurrentFilesNameWithoutItsExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/home/u/music.xml", "music"},
        {"/home/u/archive.tar.gz", "archive.tar"},
        {"/home/u/README", "README"},
        {"/home/u/name.", "name"},
        {"/home/u.d/notes", "notes"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(CCatalogDocument::ExportFileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}

TEST_F(FileCommands, ExportsWriteTheTopFoldersOrSayTheyFailed)
{
    struct Case {
        int nCommand;
        const char* filter;
        const char* suffix;
        const char* fileName;
        const char* expected; // text the file holds
        const char* failure;
    };
    const Case cases[] = {
        {ID_FILE_EXPORT_CSV, "CSV Files (semicolon-separated) (*.csv);;All Files (*)", "csv", "out.csv",
         "Index;Item;Size;Disk;Catalog\r\n1;folder;5;Music disk;Music\r\n",
         "Failed to export data to CSV file format!"},
        {ID_FILE_EXPORT_HTML, "HTML Files (*.html);;All Files (*)", "html", "out.html",
         "<title>music.xml</title>", "Failed to export data to HTML file format!"},
        {ID_FILE_EXPORT_SITE, "Browsable HTML Files (*.html);;All Files (*)", "html", "site.html", "\"folder\",1,2,5,",
         "Failed to export data to browsable HTML file!"},
    };
    Load({WriteCatalog(QStringLiteral("music.xml"), QStringLiteral("Music"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        prompter.calls.clear();
        const QString path = PathOf(QString::fromLatin1(c.fileName));
        prompter.saveAnswers.enqueue(path);
        Command(c.nCommand);
        ASSERT_EQ(prompter.calls.size(), 1);
        EXPECT_EQ(prompter.calls[0].caption, QString::fromLatin1(c.filter));
        EXPECT_EQ(prompter.calls[0].defaultSuffix, QString::fromLatin1(c.suffix));
        EXPECT_EQ(prompter.calls[0].fileName, QStringLiteral("music"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(c.expected));

        prompter.saveAnswers.enqueue(PathOf(QStringLiteral("missing/") + QString::fromLatin1(c.fileName)));
        Command(c.nCommand);
        ASSERT_EQ(prompter.Messages().size(), 1);
        ExpectMessage(0, QString::fromLatin1(c.failure), QStringLiteral("Error"), MB_OK | MB_ICONERROR);

        // A cancelled dialog does nothing.
        Command(c.nCommand);
        EXPECT_EQ(prompter.Messages().size(), 1);
    }
}

TEST_F(FileCommands, EveryChangeOfTheRecordsIsAnnounced)
{
    const QString path = WriteCatalog(QStringLiteral("cat.xml"), QStringLiteral("Cat"));
    QSignalSpy changed(&dlg, &CQuandrelDlg::CatalogsChanged);
    auto announced = [&changed] {
        const bool any = !changed.isEmpty();
        changed.clear();
        return any;
    };

    CreateCatalog(QStringLiteral("New"));
    EXPECT_TRUE(announced()) << "create";
    prompter.messageAnswers.enqueue(IDNO);
    Load({path});
    EXPECT_TRUE(announced()) << "load";

    // A rename through the tree's label editor.
    dlg.m_tree->editItem(dlg.m_tree->topLevelItem(0), 0);
    QLineEdit* editor = nullptr;
    for (QLineEdit* candidate : dlg.m_tree->viewport()->findChildren<QLineEdit*>())
        if (candidate->isVisible())
            editor = candidate;
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Renamed"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits through queued calls
    EXPECT_EQ(dlg.m_itemList.GetHead().name, QStringLiteral("Renamed"));
    EXPECT_TRUE(announced()) << "rename";

    // Delete in the list (the disk row of the catalog), then in the tree.
    QTreeWidgetItem* catalog = dlg.m_tree->topLevelItem(0);
    dlg.SelectNode(catalog);
    dlg.m_list->setFocus();
    dlg.m_list->selectionModel()->select(dlg.m_listModel->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_list, Qt::Key_Delete);
    EXPECT_EQ(dlg.m_itemList.GetCount(), 1);
    EXPECT_TRUE(announced()) << "list delete";

    dlg.m_tree->setFocus();
    prompter.messageAnswers.enqueue(IDYES);
    QTest::keyClick(dlg.m_tree, Qt::Key_Delete);
    EXPECT_EQ(dlg.m_itemList.GetCount(), 0);
    EXPECT_TRUE(announced()) << "tree delete";

    prompter.messageAnswers.enqueue(IDNO);
    Command(ID_FILE_CLOSE);
    EXPECT_TRUE(announced()) << "close";
}

} // namespace

// A file read only up to damage is shown with what could be read, with a warning, and the
// document is untitled: no save ever writes the smaller list over the damaged file.
TEST_F(FileCommands, DamagedFileIsShownButNeverOverwritten)
{
    const QString path = WriteCatalog(QStringLiteral("damaged.xml"), QStringLiteral("Cat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    bytes.truncate(bytes.indexOf("    <Item>folder") + 14); // cut inside the third record
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    prompter.messageAnswers.enqueue(IDOK);
    Load({path});
    ExpectMessage(0,
                  QStringLiteral("The catalog file is damaged: only 2 records could be read.\n\n"
                                 "Save the catalogs under a new name to keep them."),
                  QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
    EXPECT_EQ(RootNodes(), QStringList{"Cat"});
    ExpectDocument(QStringLiteral("Quandrel"), true, false, path);
    // The totals count what was read: the 5 bytes of the lost file are gone from them.
    for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos; pos = dlg.m_itemList.Next(pos))
        EXPECT_EQ(dlg.m_itemList.GetAt(pos).size, 0) << QString(dlg.m_itemList.GetAt(pos).name).toStdString();

    // Save asks for a name; a cancelled dialog writes nothing.
    Click(IDC_BUTTON_SAVE);
    EXPECT_EQ(prompter.calls.last().kind, CScriptedPrompter::CallKind::SaveFile);
    // Yes to the question on closing changed work runs Save As too.
    CreateCatalog(QStringLiteral("More"));
    prompter.messageAnswers.enqueue(IDYES);
    Click(IDC_BUTTON_CLOSE);
    ExpectMessage(1, kUntitledQuestion, QStringLiteral("Warning"), kQuestionType);
    EXPECT_EQ(prompter.calls.last().kind, CScriptedPrompter::CallKind::SaveFile);
    EXPECT_EQ(RootNodes(), (QStringList{"Cat", "More"})); // the cancelled Save As keeps the work
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), bytes);
}

// A file is read beside the window's event loop: a timer fires during the load, while the
// window takes no input, shows the busy cursor and stays open when closed. Then every record is
// there, each file's after the one before, and the window is as it was.
TEST_F(FileCommands, LoadKeepsTheEventLoopRunningAndHoldsTheWindow)
{
    const QString first = WriteCatalog(QStringLiteral("first.xml"), QStringLiteral("Cat"));
    constexpr int kFiles = 20000;
    CItemList big(1024);
    big.AddTail(TItem{QStringLiteral("Big"), ITEM_CATALOG, 0, kFiles, 0});
    big.AddTail(TItem{QStringLiteral("Big disk"), ITEM_DISK, 1, kFiles, 0});
    for (int i = 0; i < kFiles; ++i)
        big.AddTail(TItem{QStringLiteral("file%1.txt").arg(i), ITEM_FILE, 2, 1, 0});
    const QString second = PathOf(QStringLiteral("big.xml"));
    ASSERT_TRUE(WriteCatalogFile(big, second));

    struct {
        bool fired = false;
        bool inputTaken = true;
        bool busyCursor = false;
        bool openAfterClose = false;
    } seen;
    bool bInLoad = true;
    QTimer::singleShot(0, &dlg, [&] {
        seen.fired = bInLoad;
        seen.inputTaken = dlg.GetDlgItem(IDC_BUTTON_LOAD)->isEnabled();
        const QCursor* cursor = QApplication::overrideCursor();
        seen.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
        dlg.close();
        seen.openAfterClose = dlg.isVisible();
    });
    dlg.LoadFiles({first, second});
    bInLoad = false;

    EXPECT_TRUE(seen.fired);
    EXPECT_FALSE(seen.inputTaken);
    EXPECT_TRUE(seen.busyCursor);
    EXPECT_TRUE(seen.openAfterClose);
    EXPECT_TRUE(prompter.Messages().isEmpty());
    EXPECT_EQ(RootNodes(), (QStringList{"Cat", "Big"}));
    ASSERT_EQ(dlg.m_itemList.GetCount(), 4 + big.GetCount());
    POSITION pos = dlg.m_itemList.FindIndex(4);
    for (POSITION theirs = big.GetHeadPosition(); theirs;)
        ASSERT_EQ(dlg.m_itemList.GetNext(pos).name, big.GetNext(theirs).name);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_BUTTON_LOAD)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dlg.isVisible());
    ExpectDocument(QStringLiteral("Quandrel"), true, false, second);
}

// In the merged state Yes to the save question asks for a name rather than writing every
// catalog into the last file loaded.
TEST_F(FileCommands, MergedWorkIsNeverSavedIntoTheLastFileLoaded)
{
    const QString a = WriteCatalog(QStringLiteral("a.xml"), QStringLiteral("A"));
    const QString b = WriteCatalog(QStringLiteral("b.xml"), QStringLiteral("B"));
    Load({a, b});
    CreateCatalog(QStringLiteral("C"));
    const QString merged = PathOf(QStringLiteral("merged.xml"));
    prompter.messageAnswers.enqueue(IDYES);
    prompter.saveAnswers.enqueue(merged);
    Click(IDC_BUTTON_CLOSE);
    ExpectMessage(0, kUntitledQuestion, QStringLiteral("Warning"), kQuestionType);
    EXPECT_EQ(CatalogsIn(b), QStringList{"B"});
    EXPECT_EQ(CatalogsIn(merged), (QStringList{"A", "B", "C"}));
    ExpectDocument(QStringLiteral("Quandrel"), true, false, QString());
}

// Save to the current file asks first when another program changed it since the load or the
// last save; No writes nothing.
TEST_F(FileCommands, SaveAsksWhenTheFileChangedOnDisk)
{
    const QString kChangedQuestion =
        QStringLiteral("The catalog file was changed by another program since it was opened.\n\nOverwrite it?");
    const QString path = WriteCatalog(QStringLiteral("shared.xml"), QStringLiteral("Mine"));
    Load({path});
    CreateCatalog(QStringLiteral("Added"));
    Click(IDC_BUTTON_SAVE); // unchanged on disk: no question
    EXPECT_EQ(prompter.Messages().size(), 0);

    CreateCatalog(QStringLiteral("Again"));
    WriteCatalog(QStringLiteral("shared.xml"), QStringLiteral("Theirs")); // another program
    prompter.messageAnswers.enqueue(IDNO);
    Click(IDC_BUTTON_SAVE);
    ExpectMessage(0, kChangedQuestion, QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(CatalogsIn(path), QStringList{"Theirs"});
    EXPECT_TRUE(dlg.Document().IsModified());

    prompter.messageAnswers.enqueue(IDYES);
    Click(IDC_BUTTON_SAVE);
    ExpectMessage(1, kChangedQuestion, QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(CatalogsIn(path), (QStringList{"Mine", "Added", "Again"}));
    EXPECT_FALSE(dlg.Document().IsModified());
    Click(IDC_BUTTON_SAVE); // saved here since: no question
    EXPECT_EQ(prompter.Messages().size(), 2);
}

#ifdef Q_OS_UNIX  // FIFOs are a POSIX matter
// A FIFO or a folder chosen as a catalog file fails at once, with the reason.
TEST_F(FileCommands, SpecialFilesFailAtOnce)
{
    const QString fifo = PathOf(QStringLiteral("fifo.xml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        QString reason;
    } cases[] = {{fifo, QStringLiteral("Not a regular file")}, {dir.path(), QStringLiteral("Is a directory")}};
    for (const auto& c : cases) {
        prompter.calls.clear();
        prompter.messageAnswers.enqueue(IDOK);
        Load({c.path});
        ASSERT_EQ(prompter.Messages().size(), 1);
        ExpectMessage(0,
                      QStringLiteral("Failed to load XML file.\n\nFile: ") + QDir::toNativeSeparators(c.path) +
                          QStringLiteral("\n\n") + c.reason,
                      QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
}
#endif
