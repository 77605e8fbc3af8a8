// The document without a window: what the file commands ask and where Save writes through new
// work, a single load, a merge, a damaged read and Save As; the overwrite question after another
// program wrote the file; the modified and title announcements; the recent files. And the scan
// job on its own: its outcomes and the order of its signals.

#include "ui/CCatalogDocument.h"
#include "ui/CDiskScanJob.h"
#include "ui/Prompter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace
{

// Opening with WriteOnly replaces any earlier content, so a second call rewrites the file; the
// result is true only when the open succeeded and every byte was written, and callers assert it
// before relying on the file.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(CatalogDocument, FileCommandsFollowTheDocumentsState)
{
    const QString a = QStringLiteral("/catalogs/a.xml");
    const QString b = QStringLiteral("/catalogs/b.xml");
    // Asked of a document that is not tied to any file: a fresh one, or one after Closed.
    const QString kNewWork = QStringLiteral("Save newly created catalog(s) to a file?\n");
    // Asked when catalogs were loaded but no file may receive them, as after a merge or a damaged
    // read.
    const QString kUntitled = QStringLiteral("Save the open catalog(s) to a new file?\n");
    // Each case brings a fresh document into a state through steps and gives what it must report
    // once that state is marked modified.
    struct Case {
        const char* name;
        std::function<void(CCatalogDocument&)> steps;
        QString question; // of a modified document; empty: none asked
        // An empty target means Save has nowhere to write, which the loop checks against
        // IsUntitled.
        QString saveTarget;
        // The [*] marker is where the window shows its modified mark.
        QString title;
    };
    const Case cases[] = {
        {"new work", [](CCatalogDocument&) {}, kNewWork, QString(), QStringLiteral("Quandrel[*]")},
        {"one file",
         [&](CCatalogDocument& d) {
             d.FileLoaded(a, CFileStamp());
             d.LoadEnded(1);
         },
         QStringLiteral("Save changes in current catalog?\n\nFile: ") + a, a,
         QStringLiteral("a.xml[*] - Quandrel")},
        {"a merge is never saved into its last file",
         [&](CCatalogDocument& d) {
             d.FileLoaded(a, CFileStamp());
             d.FileLoaded(b, CFileStamp());
             // Two FileLoaded calls before LoadEnded(2) make a merge; no target is kept even
             // though b was loaded last.
             d.LoadEnded(2);
         },
         kUntitled, QString(), QStringLiteral("Quandrel[*]")},
        {"a damaged file is never overwritten",
         [&](CCatalogDocument& d) {
             d.FileLoaded(a, CFileStamp());
             // Reported between the load and its end, so the file just read is not offered as the
             // target.
             d.LoadedDamaged();
             d.LoadEnded(1);
         },
         kUntitled, QString(), QStringLiteral("Quandrel[*]")},
        {"Save As gives a damaged read its own file",
         [&](CCatalogDocument& d) {
             d.FileLoaded(a, CFileStamp());
             d.LoadedDamaged();
             d.LoadEnded(1);
             // The new name becomes both the target and the title.
             d.SavedAs(b);
         },
         QStringLiteral("Save changes in current catalog?\n\nFile: ") + b, b,
         QStringLiteral("b.xml[*] - Quandrel")},
        {"closed",
         [&](CCatalogDocument& d) {
             d.FileLoaded(a, CFileStamp());
             d.LoadEnded(1);
             // Closing after a single load returns the document to the new-work question and
             // title.
             d.Closed();
         },
         kNewWork, QString(), QStringLiteral("Quandrel[*]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCatalogDocument doc;
        c.steps(doc);
        // The steps alone never mark the document modified, so no case asks anything before
        // SetModified.
        EXPECT_FALSE(doc.SaveChangesQuestion().bAsk) << "nothing unsaved, nothing asked";
        doc.SetModified(true);
        const CDocQuestion question = doc.SaveChangesQuestion();
        EXPECT_TRUE(question.bAsk);
        EXPECT_EQ(question.text, c.question);
        EXPECT_EQ(question.type, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(doc.SaveTarget(), c.saveTarget);
        EXPECT_EQ(doc.IsUntitled(), c.saveTarget.isEmpty());
        EXPECT_EQ(doc.Title(), c.title);
    }
}

TEST(CatalogDocument, OverwriteIsAskedOnlyWhenTheCurrentFileChangedOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("c.xml"));
    ASSERT_TRUE(WriteFile(path, "first"));
    CCatalogDocument doc;
    // Nothing is loaded yet, so this path is not the document's file and the question is skipped.
    EXPECT_FALSE(doc.OverwriteQuestion(path).bAsk) << "not the current file";
    // The stamp taken at load is what later reads of the file are compared with.
    doc.FileLoaded(path, CFileStamp::Of(path));
    doc.LoadEnded(1);
    EXPECT_FALSE(doc.OverwriteQuestion(path).bAsk) << "unchanged";

    // Rewriting the file after the stamp was taken must bring up the question.
    ASSERT_TRUE(WriteFile(path, "written by another program"));
    const CDocQuestion question = doc.OverwriteQuestion(path);
    EXPECT_TRUE(question.bAsk);
    EXPECT_EQ(question.text, QStringLiteral("The catalog file was changed by another program since it was "
                                            "opened.\n\nOverwrite it?"));
    EXPECT_EQ(question.type, MB_YESNO | MB_ICONWARNING);
    // Only the current file is guarded; another path is never asked about.
    EXPECT_FALSE(doc.OverwriteQuestion(dir.filePath(QStringLiteral("other.xml"))).bAsk);

    // Once written here, the file on disk is the document's again.
    doc.Written(path);
    // Written takes a fresh stamp, so the rewrite by the other program no longer counts.
    EXPECT_FALSE(doc.OverwriteQuestion(path).bAsk);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(doc.OverwriteQuestion(path).bAsk) << "a file that is gone has nothing to lose";
}

TEST(CatalogDocument, ModifiedAndTitleAreAnnouncedWhenTheyChange)
{
    CCatalogDocument doc;
    QSignalSpy modified(&doc, &CCatalogDocument::ModifiedChanged);
    QSignalSpy title(&doc, &CCatalogDocument::TitleChanged);
    doc.SetModified(true);
    // Setting the same value again announces nothing, so the count stays at 1.
    doc.SetModified(true);
    EXPECT_EQ(modified.count(), 1);
    doc.FileLoaded(QStringLiteral("/c/one.xml"), CFileStamp());
    doc.FileLoaded(QStringLiteral("/c/two.xml"), CFileStamp());
    doc.LoadEnded(2);
    // The title was untitled before the merge and stays so, so nothing is emitted.
    EXPECT_EQ(title.count(), 0) << "a merge keeps the untitled title";
    doc.SavedAs(QStringLiteral("/c/all.xml"));
    ASSERT_EQ(title.count(), 1);
    EXPECT_EQ(title.at(0).at(0).toString(), QStringLiteral("all.xml[*] - Quandrel"));
    doc.Closed();
    // Closed clears the modified flag, which is the second announcement, carrying false, and it
    // also sends the title back to untitled.
    ASSERT_EQ(modified.count(), 2);
    EXPECT_FALSE(modified.at(1).at(0).toBool());
    EXPECT_EQ(title.at(1).at(0).toString(), QStringLiteral("Quandrel[*]"));
}

TEST(CatalogDocument, RecentFilesKeepTheNewestEightAndForgetMissingOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        // Prepending leaves paths.at(0) as c9 and paths.at(9) as c0.
        paths.prepend(dir.filePath(QStringLiteral("c%1.xml").arg(i)));
        ASSERT_TRUE(WriteFile(paths.first(), "x"));
    }
    CCatalogDocument doc;
    QSignalSpy changed(&doc, &CCatalogDocument::RecentFilesChanged);
    // Adding c0 first and c9 last puts c9 at the front; only eight are kept, c9 down to c2, which
    // is paths.mid(0, 8).
    for (int i = 9; i >= 0; --i)
        doc.AddRecentFile(paths.at(i));
    doc.AddRecentFile(paths.at(3)); // again: it moves to the front, once
    QStringList expected = paths.mid(0, 8);
    // c6 is at index 3, and re-adding it moves it to the front with no duplicate.
    expected.move(3, 0);
    EXPECT_EQ(doc.RecentFiles(), expected);
    // Ten adds plus the repeated one make 11: every add announces once, even when it only moves an
    // entry.
    EXPECT_EQ(changed.count(), 11);

    // A relative name is kept as the absolute one.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    doc.AddRecentFile(QStringLiteral("c9.xml"));
    // The working folder is restored before asserting, so a failure cannot leave later tests in
    // the temporary folder.
    ASSERT_TRUE(QDir::setCurrent(current));
    EXPECT_EQ(doc.RecentFiles().first(), dir.filePath(QStringLiteral("c9.xml")));

    EXPECT_FALSE(doc.OpenRecent(paths.at(0)).bAsk) << "there to load";
    ASSERT_TRUE(QFile::remove(paths.at(0)));
    // A missing file yields the question text, and the entry is dropped from the list.
    const CDocQuestion gone = doc.OpenRecent(paths.at(0));
    EXPECT_EQ(gone.text, QStringLiteral("The catalog file no longer exists:\n") + paths.at(0));
    EXPECT_FALSE(doc.RecentFiles().contains(paths.at(0)));

    // The next run's document has the same list.
    CCatalogDocument next;
    // The list outlives the document object; a new one reads back what the old one stored.
    next.RestoreRecentFiles();
    EXPECT_EQ(next.RecentFiles(), doc.RecentFiles());
}

// Runs a job to its end and returns the order of its last two signals.
QStringList RunJob(CDiskScanJob& job)
{
    QStringList order;
    QObject::connect(&job, &CDiskScanJob::Finished, [&] { order << QStringLiteral("Finished"); });
    QObject::connect(&job, &CDiskScanJob::Ended, [&] { order << QStringLiteral("Ended"); });
    job.Start();
    // Both conditions must hold, so the order is read only after both signals came and the job
    // stopped, within 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !job.IsRunning() && order.size() == 2; }, 10000));
    return order;
}

TEST(DiskScanJob, EndsWithItsOutcomeFinishedBeforeEnded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("a.bin")), "abc"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("sub/b.bin")), "defgh"));

    CDiskScanJob job({dir.path()});
    EXPECT_EQ(RunJob(job), (QStringList{"Finished", "Ended"}));
    EXPECT_EQ(job.Result(), CDiskScanJob::Outcome::Completed);
    // The 3 bytes of a.bin plus the 5 of sub/b.bin.
    EXPECT_EQ(job.Total(), 8);
    // The folder counts as a record as well as the two files.
    EXPECT_EQ(job.Records().GetCount(), 3); // a.bin, sub, sub/b.bin
    EXPECT_TRUE(job.ErrorsText().isEmpty());

    const QString missing = dir.filePath(QStringLiteral("missing"));
    // A folder that does not exist gives the Unreadable outcome rather than an empty scan.
    CDiskScanJob unreadable({missing});
    RunJob(unreadable);
    EXPECT_EQ(unreadable.Result(), CDiskScanJob::Outcome::Unreadable);
    // Only the start is fixed, since the text goes on after the folder's path.
    EXPECT_TRUE(unreadable.UnreadableText().startsWith(QStringLiteral("The folder cannot be read:\n") +
                                                       missing + "\n"))
        << unreadable.UnreadableText().toStdString();
}

TEST(DiskScanJob, AHeldEndWaitsForItsRelease)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDiskScanJob job({dir.path()});
    bool ended = false;
    QObject::connect(&job, &CDiskScanJob::Ended, [&] { ended = true; });
    // Held before Start, so even a fast scan cannot end before the release.
    job.HoldEnd();
    job.Start();
    QTest::qWait(300); // an empty folder is scanned long before
    EXPECT_FALSE(ended);
    // The job still counts as running while its end is held.
    EXPECT_TRUE(job.IsRunning());
    job.ReleaseEnd();
    // Ending happens only after ReleaseEnd, and the outcome is still Completed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(job.Result(), CDiskScanJob::Outcome::Completed);
}

} // namespace
