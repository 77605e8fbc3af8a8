// Loading catalog files from the window: a file that cannot be opened is named with the reason in
// one box, and a load cancelled in its progress box leaves the window as it was.

#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "platform/system_error.h"
#include "ui/CQuandrelDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{

#ifdef Q_OS_WIN
// On Windows the reason for a missing file is built from the Win32 error code, elsewhere from
// errno; the expected box text ends with SystemErrorText of that code.
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
#else
constexpr int kNoSuchFile = ENOENT;
#endif

// Three records, so after a cancelled load the record count must still be 3.
const Rec kBefore[] = {{0, ITEM_CATALOG, "Before", 1}, {1, ITEM_DISK, "Disk", 1}, {2, ITEM_FILE, "f", 1}};

class LoadMessages : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // Writes the bytes into the temporary folder and returns the path; the QFile closes when it
    // goes out of scope, so the bytes are on disk before the path is loaded.
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // One text per top-level node of the tree, which is one per loaded catalog; an empty list when
    // nothing is loaded.
    QStringList Roots() const
    {
        QStringList roots;
        for (int i = 0; i < dlg.m_tree->topLevelItemCount(); ++i)
            roots << dlg.m_tree->topLevelItem(i)->text(0);
        return roots;
    }

    // Members are destroyed in reverse order, so the window goes before the temporary folder and
    // its files are removed.
    QTemporaryDir dir;
    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(LoadMessages, AFileThatCannotBeOpenedIsNamedWithTheReasonInOneBox)
{
    const struct {
        const char* what;
        QString path;
        QString reason;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing.xml")), SystemErrorText(kNoSuchFile)},
        {"not XML", Write("notes.xml", "shopping list\n"), QStringLiteral("not a catalog file: it holds no XML element")},
        {"other XML", Write("page.xml", "<html><body/></html>"),
         QStringLiteral("not a catalog file: its XML root element is <html>, not <Quandrel>")},
        {"no version", Write("old.xml", "<Quandrel><Item>a|0|2|1|2</Item></Quandrel>"),
         QStringLiteral("not a catalog file: its <Quandrel> element has no version")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that only the boxes of this load are counted.
        prompter.calls.clear();
        dlg.LoadFiles({c.path});
        ASSERT_EQ(prompter.Messages().size(), 1);
        const CScriptedPrompter::Call box = prompter.Messages()[0];
        EXPECT_EQ(box.text.toStdString(), (QStringLiteral("Failed to load XML file.\n\nFile: ") +
                                           QDir::toNativeSeparators(c.path) + QStringLiteral("\n\n") + c.reason)
                                              .toStdString());
        EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
        // A file that fails to load adds no catalog root.
        EXPECT_EQ(Roots(), QStringList());
    }
}

TEST_F(LoadMessages, CancelInTheProgressBoxLeavesTheWindowAsItWas)
{
    LoadRecords(dlg, kBefore, std::size(kBefore));
    // The unsaved state makes LoadFiles ask whether to save first; that question is answered by
    // the IDNO queued below.
    dlg.Document().SetModified(true);
    // One catalog "Big", one disk and 1000 files: 1002 records, the count checked once the load is
    // not cancelled.
    QByteArray bytes = "<Quandrel version=\"0.1.0.0\">\r\n<Item>Big|2|0|1|0</Item>\r\n<Item>D|3|1|1|0</Item>\r\n";
    for (int i = 0; i < 1000; ++i)
        bytes += "<Item>f" + QByteArray::number(i) + "|0|2|1|0</Item>\r\n";
    bytes += "</Quandrel>\r\n";
    const QString big = Write("big.xml", bytes);

    // The read waits until the box is up and Cancel was pressed.
    QSemaphore pressed;
    // Never for ever: a box that does not come makes the test fail, not hang.
    dlg.m_pfnBeforeRead = [&pressed] { pressed.tryAcquire(1, 20000); };
    // A zero delay puts the progress box up at once instead of after a wait.
    dlg.m_nLoadProgressDelayMs = 0;
    bool bClicked = false;
    QTimer poll;
    // The timer fires inside LoadFiles, while the progress box runs events, and looks for its
    // Cancel button.
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        auto* cancel = dlg.findChild<QPushButton*>(QStringLiteral("cancelLoad"));
        // The flag makes the click and the release happen once; the release lets the waiting read
        // go on and see the cancel.
        if (!cancel || !cancel->isVisible() || bClicked)
            return;
        bClicked = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
        pressed.release();
    });
    poll.start(10);
    prompter.messageAnswers.enqueue(IDNO); // do not save the unsaved work: the load goes on
    dlg.LoadFiles({big});
    poll.stop();

    EXPECT_TRUE(bClicked);
    EXPECT_EQ(Roots(), QStringList{"Before"});
    EXPECT_EQ(dlg.m_itemList.GetCount(), static_cast<int>(std::size(kBefore)));
    EXPECT_TRUE(dlg.Document().IsModified()) << "the work that was open is still unsaved";
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Load cancelled."));
    // The cancel itself shows no box.
    EXPECT_EQ(prompter.Messages().size(), 1); // only the save question
    // The progress box, with its Cancel button, is gone once the load returns.
    EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("cancelLoad")), nullptr);

    // Without Cancel the same file loads.
    dlg.m_pfnBeforeRead = nullptr;
    // The document is still modified, so the save question comes again and needs its answer.
    prompter.messageAnswers.enqueue(IDNO);
    dlg.LoadFiles({big});
    EXPECT_EQ(Roots(), QStringList{"Big"});
    EXPECT_EQ(dlg.m_itemList.GetCount(), 1002);
}

} // namespace
