// quandrel-cli duplicates, verify and update, run as a program over files written by the test.
#include "tests/cli/cli_runner.h"

#include "model/catalog_file.h"
#include "tests/support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the file's whole contents, or an empty array when it cannot be opened, so a missing
// catalog compares as empty instead of failing here.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds one catalog record whose level is its depth (catalog 0, disk 1, then folders and files
// below it); the order of records in a list gives the tree, so a level-3 file added after a
// level-2 folder lies inside it and prints as Sub/song.mp3.
TItem Item(const char* name, qint32 kind, qint32 level, qint64 size = 0, qint64 time = 0)
{
    return TItem{QString::fromUtf8(name), kind, level, size, time};
}

TEST(CliDuplicates, PrintsBlocksAndExitsByOutcome)
{
    QTemporaryDir dir;
    // The first catalog has two disks; each holds a zero-byte "empty" file, and song.mp3 is on
    // both with times 1 and 2.
    CItemList first;
    first.AddTail(Item("Music", ITEM_CATALOG, 0));
    first.AddTail(Item("Disk 001", ITEM_DISK, 1));
    first.AddTail(Item("Sub", ITEM_FOLDER, 2));
    first.AddTail(Item("song.mp3", ITEM_FILE, 3, 300, 1));
    first.AddTail(Item("empty", ITEM_FILE, 2, 0, 1));
    first.AddTail(Item("Disk 002", ITEM_DISK, 1));
    first.AddTail(Item("song.mp3", ITEM_FILE, 2, 300, 2));
    first.AddTail(Item("empty", ITEM_FILE, 2, 0, 1));
    first.AddTail(Item("same.bin", ITEM_FILE, 2, 1000, 3));
    CItemList second;
    second.AddTail(Item("Backup", ITEM_CATALOG, 0));
    second.AddTail(Item("Old", ITEM_DISK, 1));
    second.AddTail(Item("song.mp3", ITEM_FILE, 2, 300, 1));
    second.AddTail(Item("renamed.bin", ITEM_FILE, 2, 1000, 3));
    const QString one = dir.filePath("one.xml");
    const QString two = dir.filePath("two.xml");
    ASSERT_TRUE(WriteCatalogFile(first, one));
    ASSERT_TRUE(WriteCatalogFile(second, two));

    // The default grouping takes name and size but ignores time: the three song.mp3 copies group
    // despite times 1, 2 and 1, same.bin and renamed.bin of equal size do not, and zero-byte files
    // are left out; wasted is 300 × 3 less the one kept copy, 600.
    CCliRun run = RunCli({"duplicates", one, two});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "3 files, 300 bytes each, 600 bytes wasted\n"
                       "  Music / Disk 001 / Sub/song.mp3\n"
                       "  Music / Disk 002 / song.mp3\n"
                       "  Backup / Old / song.mp3\n");
    // Only the blocks go to stdout; the summary count goes to stderr.
    EXPECT_EQ(run.err, "1 group, 600 bytes wasted\n");

    // Grouping by size and time ignores names, so same.bin and renamed.bin (1000 bytes, time 3)
    // pair up, the Disk 002 song.mp3 drops out with time 2, and --include-empty adds the two
    // zero-byte files; blocks come largest size first with a blank line between them.
    run = RunCli({"duplicates", "--by", "size-time", "--include-empty", one, two});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "2 files, 1000 bytes each, 1000 bytes wasted\n"
                       "  Music / Disk 002 / same.bin\n"
                       "  Backup / Old / renamed.bin\n"
                       "\n"
                       "2 files, 300 bytes each, 300 bytes wasted\n"
                       "  Music / Disk 001 / Sub/song.mp3\n"
                       "  Backup / Old / song.mp3\n"
                       "\n"
                       "2 files, 0 bytes each, 0 bytes wasted\n"
                       "  Music / Disk 001 / empty\n"
                       "  Music / Disk 002 / empty\n");

    // Name only: sizes may differ; none at all: exit 1; trouble: exit 2.
    second.AddTail(Item("same.bin", ITEM_FILE, 2, 10, 3));
    // Rewrites two.xml with a second same.bin of only 10 bytes.
    ASSERT_TRUE(WriteCatalogFile(second, two));
    run = RunCli({"duplicates", "--by", "name", one, two});
    // With mixed sizes the block shows the range, and wasted is the total less the largest copy:
    // 10 + 1000 − 1000 = 10, just as 900 − 300 gives 600 for the songs; the "empty" pair stays out
    // without --include-empty.
    EXPECT_EQ(run.out, "3 files, 300 bytes each, 600 bytes wasted\n"
                       "  Music / Disk 001 / Sub/song.mp3\n"
                       "  Music / Disk 002 / song.mp3\n"
                       "  Backup / Old / song.mp3\n"
                       "\n"
                       "2 files, 10 to 1000 bytes, 10 bytes wasted\n"
                       "  Music / Disk 002 / same.bin\n"
                       "  Backup / Old / same.bin\n");
    // In one.xml alone the only group is the 300-byte songs, below 1K, and same.bin has no partner
    // there, so nothing is found.
    run = RunCli({"duplicates", "--min-size", "1K", one});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "0 groups, 0 bytes wasted\n");
    // Exit 2 covers an unreadable catalog, an unknown --by value, a size that does not parse and
    // no catalog at all.
    EXPECT_EQ(RunCli({"duplicates", dir.filePath("missing.xml")}).exitCode, 2);
    EXPECT_EQ(RunCli({"duplicates", "--by", "colour", one}).exitCode, 2);
    EXPECT_EQ(RunCli({"duplicates", "--min-size", "big", one}).exitCode, 2);
    EXPECT_EQ(RunCli({"duplicates"}).exitCode, 2);
}

// Scans a two-file tree twice into the same catalog file, once as Catalog1 and once as Other,
// leaving two disks named "Disk 001" that the ambiguity cases depend on.
class CliVerify : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.AddFile("a.txt", 10));
        ASSERT_TRUE(tree.AddFile("Sub/b.bin", 20));
        ASSERT_TRUE(tree.SetTime("a.txt", 1211271280));
        ASSERT_TRUE(tree.SetTime("Sub/b.bin", 1211271312));
        // Sub's time is set after b.bin is made inside it, since adding an entry changes a
        // folder's modification time.
        ASSERT_TRUE(tree.SetTime("Sub", 1211271312));
        catalog = dir.filePath("c.xml");
        // SOURCE_DATE_EPOCH is passed to both scans so the catalog and disk times they write are
        // fixed.
        ASSERT_EQ(RunCli({"scan", catalog, tree.Path()}, {kEpoch}).exitCode, 0);
        ASSERT_EQ(RunCli({"scan", "--catalog-name", "Other", "--start", "1", catalog, tree.Path()}, {kEpoch}).exitCode,
                  0);
    }

    const QPair<QString, QString> kEpoch{QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1212316200")};
    CTempTree tree;
    QTemporaryDir dir;
    QString catalog;
};

TEST_F(CliVerify, VerifyReportsAndUpdateWrites)
{
    // --catalog-name is needed because the disk name alone matches two disks.
    CCliRun run = RunCli({"verify", "--disk", "Disk 001", "--catalog-name", "Catalog1", catalog, tree.Path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "0 added, 0 removed, 0 changed\n");

    // Growing a.txt changes its time, so the time is set back and only the size differs, as the "~
    // a.txt (size 10 -> 12)" line expects.
    ASSERT_TRUE(QFile::resize(tree.PathOf("a.txt"), 12));
    ASSERT_TRUE(tree.SetTime("a.txt", 1211271280));
    ASSERT_TRUE(QFile::remove(tree.PathOf("Sub/b.bin")));
    ASSERT_TRUE(tree.AddFile("Sub/c.bin", 5));
    ASSERT_TRUE(tree.SetTime("Sub/c.bin", 1211271312));
    // Sub's time is restored after c.bin's creation changed it.
    ASSERT_TRUE(tree.SetTime("Sub", 1211271312));
    const QByteArray before = ReadAll(catalog);
    const QStringList args{"--disk", "Disk 001", "--catalog-name", "Catalog1", catalog, tree.Path()};
    run = RunCli(QStringList{"verify"} + args);
    // verify exits 1 when it finds differences and leaves the catalog bytes untouched.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "~ a.txt (size 10 -> 12)\n"
                       "- Sub/b.bin\n"
                       "+ Sub/c.bin\n"
                       "1 added, 1 removed, 1 changed\n");
    EXPECT_EQ(ReadAll(catalog), before);

    // update reports the same counts and writes them, so the verify that follows finds nothing.
    run = RunCli(QStringList{"update"} + args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "1 added, 1 removed, 1 changed\n");
    run = RunCli(QStringList{"verify"} + args);
    EXPECT_EQ(run.exitCode, 0);
    // The other catalog's disk of the same name was left alone, and the sizes add up.
    EXPECT_EQ(RunCli({"verify", "--disk", "Disk 001", "--catalog-name", "Other", catalog, tree.Path()}).exitCode, 1);
    // Catalog1 and its disk now total 17 bytes: a.txt at 12 plus c.bin at 5.
    run = RunCli({"list", catalog});
    EXPECT_TRUE(run.out.startsWith("Catalog1\tcatalog\t17\t2008-06-01 10:30:00\n"
                                   "  Disk 001\tdisk\t17\t2008-06-01 10:30:00\n"))
        << run.out.toStdString();

    // A second update with nothing to do leaves the file as it is.
    const QByteArray updated = ReadAll(catalog);
    EXPECT_EQ(RunCli(QStringList{"update"} + args).exitCode, 0);
    EXPECT_EQ(ReadAll(catalog), updated);
}

TEST_F(CliVerify, ErrorsAndExitCodes)
{
    const QString missingFolder = dir.filePath("nowhere");
    // Each case runs under both commands; stdout must stay empty and stderr must hold the message.
    struct {
        QStringList args;
        int verifyExit;  // update exits 1 where verify exits 2, except for usage errors
        const char* error;
    } cases[] = {
        {{"--disk", "Disk 001", catalog, tree.Path()}, 2, "2 disks are named \"Disk 001\"; choose one with --catalog-name"},
        {{"--disk", "Disk 009", catalog, tree.Path()}, 2, "no disk \"Disk 009\" in "},
        {{"--disk", "Disk 001", "--catalog-name", "Nope", catalog, tree.Path()}, 2, "no disk \"Disk 001\" in the catalog \"Nope\""},
        {{"--disk", "Disk 001", "--catalog-name", "Catalog1", catalog, missingFolder}, 2, "The folder cannot be read:\n"},
        {{"--disk", "Disk 001", dir.filePath("missing.xml"), tree.Path()}, 2, "Failed to load catalog"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"verify", "update"}) {
            const CCliRun run = RunCli(QStringList{command} + c.args);
            EXPECT_EQ(run.exitCode, qstrcmp(command, "verify") == 0 ? c.verifyExit : 1) << command << ' ' << c.error;
            EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
    }
    // Usage errors (no --disk, no path, an unknown option) exit 2 under both commands.
    for (const char* command : {"verify", "update"}) {
        EXPECT_EQ(RunCli({command, catalog, tree.Path()}).exitCode, 2);                 // no --disk
        EXPECT_EQ(RunCli({command, "--disk", "Disk 001", catalog}).exitCode, 2);         // no PATH
        EXPECT_EQ(RunCli({command, "--disk", "Disk 001", "--colour", catalog, tree.Path()}).exitCode, 2);
    }
}

}  // namespace
