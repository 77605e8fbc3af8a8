// quandrel-cli search, run as a program over catalog files written by the test.
#include "tests/cli/cli_runner.h"

#include <QFile>

#include "model/catalog_file.h"
#include "platform/filetime.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Each call starts the program afresh with "search" as its first argument. A case therefore sees
// only its own options, pattern and the catalog paths it appends.
CCliRun Search(const QStringList& args)
{
    return RunCli(QStringList{QStringLiteral("search")} + args);
}

// The fields left out default to midnight. For example, At(2001, 1, 3, 10, 20, 30) is the time the
// search prints as "2001-01-03 10:20:30".
qint64 At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return CalendarToFileTime(CCalendarTime{year, month, day, hour, minute, second});
}

class SearchCommand : public ::testing::Test {
protected:
    // Level 0 is the catalog and level 1 the disk. Deeper levels nest under the nearest record
    // above with a lower level. So "Teen Spirit.mp3" sits in 1990s/Nirvana, while "Café.mp3" at
    // level 2 sits right under the disk. The sizes straddle the size options: 5242880 is 5 × 1024
    // × 1024, the exact value of "5M". 1024 and 1023 fall on either side of "1k".
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before any catalog is written, so no case runs against
        // a missing folder.
        ASSERT_TRUE(m_dir.isValid());
        CItemList music;
        music.AddTail(TItem{QStringLiteral("Music"), ITEM_CATALOG, 0, 0, At(2020, 1, 1)});
        music.AddTail(TItem{QStringLiteral("Disk 001"), ITEM_DISK, 1, 0, At(2020, 1, 1)});
        music.AddTail(TItem{QStringLiteral("1990s"), ITEM_FOLDER, 2, 0, At(2001, 1, 1)});
        music.AddTail(TItem{QStringLiteral("Nirvana"), ITEM_FOLDER, 3, 0, At(2001, 1, 2)});
        music.AddTail(
            TItem{QStringLiteral("Teen Spirit.mp3"), ITEM_FILE, 4, 5242880, At(2001, 1, 3, 10, 20, 30)});
        music.AddTail(TItem{QStringLiteral("Café.mp3"), ITEM_FILE, 2, 1024, At(2001, 1, 4)});
        m_music = m_dir.filePath(QStringLiteral("music.xml"));
        ASSERT_TRUE(WriteCatalogFile(music, m_music));

        CItemList photos;
        photos.AddTail(TItem{QStringLiteral("Photos"), ITEM_CATALOG, 0, 0, At(2020, 1, 1)});
        photos.AddTail(TItem{QStringLiteral("Backup"), ITEM_DISK, 1, 0, At(2020, 1, 1)});
        photos.AddTail(TItem{QStringLiteral("spirit.jpg"), ITEM_FILE, 2, 1023, At(2001, 1, 5)});
        m_photos = m_dir.filePath(QStringLiteral("photos.xml"));
        ASSERT_TRUE(WriteCatalogFile(photos, m_photos));
    }

    // A QTemporaryDir removes itself and both catalog files when the fixture is destroyed, so
    // every test starts from the same two files.
    QTemporaryDir m_dir;
    QString m_music;
    QString m_photos;
};

// The hit names of a run's output, in order.
QStringList Names(const QByteArray& out)
{
    QStringList names;
    // The text before the first tab is the hit's path, and its last '/' part is the name. For
    // example, "Photos / Backup / spirit.jpg\t1023\t…" gives "spirit.jpg". Blank lines are
    // skipped, so an empty output gives an empty list.
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('/'), -1).trimmed();
    return names;
}

}  // namespace

TEST_F(SearchCommand, PrintsOneLinePerHitAcrossCatalogFiles)
{
    // The default match is a case-insensitive substring, so "SPIRIT" finds both files. Hits come
    // in the order the catalog files are given. Catalog and disk join with " / ", folders with
    // "/", and size and time follow after tabs.
    const CCliRun run = Search({QStringLiteral("SPIRIT"), m_music, m_photos});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray("Music / Disk 001 / 1990s/Nirvana/Teen Spirit.mp3\t5242880\t"
                                  "2001-01-03 10:20:30\n"
                                  "Photos / Backup / spirit.jpg\t1023\t2001-01-05 00:00:00\n"));
    // The hit count goes to standard error, so standard output holds only hit lines. "2 hits" is
    // plural here and "1 hit" singular below.
    EXPECT_EQ(run.err, QByteArray("2 hits\n"));

    const CCliRun cafe = Search({QStringLiteral("café"), m_music});
    // The pattern differs from the name only in the case of its first letter. The name is written
    // back as UTF-8.
    EXPECT_EQ(cafe.out, QByteArray("Music / Disk 001 / Caf\xC3\xA9.mp3\t1024\t2001-01-04 00:00:00\n"));
    EXPECT_EQ(cafe.err, QByteArray("1 hit\n"));
}

TEST_F(SearchCommand, OptionsSelectHits)
{
    // An empty names list means the case expects no hits, and then exit status 1.
    struct {
        QStringList args;
        QStringList names;
    } cases[] = {
        {{"--mode", "wildcard", "*.MP3"}, {"Teen Spirit.mp3", "Café.mp3"}},
        {{"--mode=wildcard", "--case-sensitive", "*.MP3"}, {}},
        {{"--mode", "regex", "^t.*3$"}, {"Teen Spirit.mp3"}},
        {{"--case-sensitive", "spirit"}, {"spirit.jpg"}},
        {{"--kind", "folder", ""}, {"1990s", "Nirvana"}},
        {{"--kind", "file", "--min-size", "1k", ""}, {"Teen Spirit.mp3", "Café.mp3"}},
        {{"--kind", "file", "--max-size", "1023", ""}, {"spirit.jpg"}},
        {{"--min-size", "5M", "--max-size", "5M", ""}, {"Teen Spirit.mp3"}},
        {{"--after", "2001-01-04", ""}, {"Café.mp3", "spirit.jpg"}},
        {{"--before", "2001-01-04", "--kind", "file", ""}, {"Teen Spirit.mp3"}},
        {{"--after", "2001-01-03 10:20:30", "--before", "2001-01-03T10:20:31", ""}, {"Teen Spirit.mp3"}},
        {{"--before", "2001-01-03 10:20", "--kind", "file", ""}, {}},
        {{"--", "-"}, {}},
    };
    for (const auto& c : cases) {
        // The same two catalog files follow every case's options, so every case searches all nine
        // records.
        const CCliRun run = Search(c.args + QStringList{m_music, m_photos});
        EXPECT_EQ(Names(run.out), c.names) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, c.names.isEmpty() ? 1 : 0) << c.args.join(QLatin1Char(' ')).toStdString();
        // --count: the number alone, with the same exit status.
        const CCliRun count = Search(QStringList{QStringLiteral("--count")} + c.args + QStringList{m_music, m_photos});
        EXPECT_EQ(count.out, QByteArray::number(c.names.size()) + '\n') << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(count.err.isEmpty()) << count.err.toStdString();
        EXPECT_EQ(count.exitCode, run.exitCode);
    }
}

TEST_F(SearchCommand, TroubleExitsWithTwo)
{
    struct {
        QStringList args;
        // Each message is a substring that standard error must contain, not its whole text.
        const char* message;  // expected in standard error
    } cases[] = {
        {{"--mode", "regex", "(unclosed", "CAT"}, "Invalid regular expression"},
        {{"--mode", "glob", "x", "CAT"}, "--mode"},
        {{"--kind", "files", "x", "CAT"}, "--kind"},
        {{"--min-size", "5Q", "x", "CAT"}, "--min-size"},
        {{"--max-size", "99999999999T", "x", "CAT"}, "--max-size"},
        {{"--after", "2020-02-30", "x", "CAT"}, "--after"},
        {{"--before", "2020-01-01 24:00", "x", "CAT"}, "--before"},
        {{"--colour", "x", "CAT"}, "unknown option"},
        {{"x"}, "Try 'quandrel-cli search --help'."},
        {{"x", "MISSING"}, "Failed to load XML file."},
        {{"x", "CAT", "MISSING"}, "Failed to load XML file."},
        {{"--mode", "regex", "(a+)+$", "HARD"}, "The pattern is too complex: "},
        {{"--count", "--mode", "regex", "(a+)+$", "HARD"}, "The pattern is too complex: "},
        {{"--count", "x", "CAT", "MISSING"}, "Failed to load XML file."},
        {{"--count", "--format", "tsv", "x", "CAT"}, "--count"},
    };
    const QString hard = m_dir.filePath(QStringLiteral("hard.xml"));
    QFile file(hard);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The last record's name is a long run of 'a' ending in '!'. Against it the nested pattern
    // "(a+)+$" can only fail, after backtracking through very many ways of splitting the run. The
    // command must report the pattern as too complex and exit 2 rather than run on.
    file.write("<Quandrel version=\"0.1.0.0\"><Item>C|2|0|0|0</Item><Item>D|3|1|0|0</Item>"
               "<Item>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!|0|2|0|0</Item></Quandrel>");
    file.close();
    // The loop takes cases by reference because it rewrites their arguments in place.
    for (auto& c : cases) {
        c.args.replaceInStrings(QStringLiteral("HARD"), hard);
        c.args.replaceInStrings(QStringLiteral("CAT"), m_music);
        c.args.replaceInStrings(QStringLiteral("MISSING"), m_dir.filePath(QStringLiteral("missing.xml")));
        const CCliRun run = Search(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // Every trouble case must leave standard output empty, so a script reading hits never gets
        // a partial list.
        EXPECT_TRUE(run.out.isEmpty()) << c.message;
    }

    // Help is not trouble: it exits 0 and prints the usage on standard output.
    const CCliRun help = Search({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: quandrel-cli search"));
    EXPECT_TRUE(help.out.contains("DATE excluded"));
}

// The index command and a library search: every output format gives the bytes of the plain search
// over the same files; stale indexes are refreshed (and said so) unless --no-refresh; an XML file
// that is no catalog is skipped with a warning.
TEST_F(SearchCommand, LibrarySearchThroughIndexes)
{
    // The three outputs are the default text, tab-separated and JSON, compared per index against
    // the plain runs.
    const QStringList formats[] = {{}, {QStringLiteral("--format"), QStringLiteral("tsv")},
                                   {QStringLiteral("--format"), QStringLiteral("json")}};
    QList<CCliRun> plain;
    for (const QStringList& format : formats)
        plain << Search(format + QStringList{QStringLiteral("spirit"), m_music, m_photos});
    QFile junk(m_dir.filePath(QStringLiteral("notes.xml")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("<html/>");
    junk.close();

    // The folder holds three XML files. music.xml and photos.xml are indexed, and notes.xml is
    // skipped because it is no catalog. The 9 records are the 6 of music.xml plus the 3 of
    // photos.xml.
    const CCliRun index = RunCli({QStringLiteral("index"), QStringLiteral("--library"), m_dir.path()});
    EXPECT_EQ(index.exitCode, 0) << index.err.toStdString();
    EXPECT_TRUE(index.out.contains("3 files (2 indexed, 0 fresh, 1 skipped, 0 failed), 9 records")) << index.out.toStdString();
    EXPECT_TRUE(index.err.contains("notes.xml")) << index.err.toStdString();
    // The index is written beside its catalog, under the catalog's name with ".qindex" appended.
    EXPECT_TRUE(QFile::exists(m_music + QStringLiteral(".qindex")));

    for (int i = 0; i < 3; ++i) {
        const CCliRun library = Search(QStringList{QStringLiteral("--library"), m_dir.path()} + formats[i] +
                                       QStringList{QStringLiteral("spirit")});
        EXPECT_EQ(library.exitCode, 0);
        EXPECT_EQ(library.out, plain[i].out);
        EXPECT_TRUE(library.err.contains("warning: Failed to load catalog: ")) << library.err.toStdString();
        // A plain search after indexing must still print exactly the same output and standard
        // error. The new index files and notes.xml must not change a search over explicit files.
        const CCliRun catalogs = Search(formats[i] + QStringList{QStringLiteral("spirit"), m_music, m_photos});
        EXPECT_EQ(catalogs.out, plain[i].out);
        EXPECT_EQ(catalogs.err, plain[i].err);
    }
    // The count through the indexes, of the library and of the files given.
    const CCliRun libraryCount = Search({QStringLiteral("--count"), QStringLiteral("--library"), m_dir.path(),
                                         QStringLiteral("spirit")});
    EXPECT_EQ(libraryCount.exitCode, 0);
    EXPECT_EQ(libraryCount.out, QByteArray("2\n"));
    EXPECT_TRUE(libraryCount.err.contains("warning: Failed to load catalog: ")) << libraryCount.err.toStdString();
    const CCliRun filesCount = Search({QStringLiteral("--count"), QStringLiteral("spirit"), m_music, m_photos});
    EXPECT_EQ(filesCount.out, QByteArray("2\n"));
    EXPECT_TRUE(filesCount.err.isEmpty()) << filesCount.err.toStdString();
    const CCliRun noneCount = Search({QStringLiteral("--count"), QStringLiteral("--library"), m_dir.path(),
                                      QStringLiteral("nothing")});
    // No hits gives "0" and exit status 1, the same status as an ordinary search with no hits.
    EXPECT_EQ(noneCount.out, QByteArray("0\n"));
    EXPECT_EQ(noneCount.exitCode, 1);
    EXPECT_EQ(Search({QStringLiteral("--library"), m_dir.path(), QStringLiteral("nothing")}).exitCode, 1);

    // A changed catalog file: its stale index is never used.
    CItemList music;
    // The rewritten catalog has a new disk and one file whose name still contains "spirit". A hit
    // from the old index would show "Teen Spirit.mp3" instead.
    music.AddTail(TItem{QStringLiteral("Music"), ITEM_CATALOG, 0, 0, 0});
    music.AddTail(TItem{QStringLiteral("Disk 002"), ITEM_DISK, 1, 0, 0});
    music.AddTail(TItem{QStringLiteral("spirited away.mkv"), ITEM_FILE, 2, 1, 0});
    ASSERT_TRUE(WriteCatalogFile(music, m_music));
    const CCliRun stale = Search({QStringLiteral("--library"), m_dir.path(), QStringLiteral("--no-refresh"),
                                  QStringLiteral("spirit")});
    // Even with --no-refresh, the hits come from the changed file, not its stale index. The stale
    // index is not rewritten, since nothing says "index refreshed".
    EXPECT_EQ(Names(stale.out), QStringList({QStringLiteral("spirited away.mkv"), QStringLiteral("spirit.jpg")}));
    EXPECT_FALSE(stale.err.contains("index refreshed"));
    const CCliRun refreshed = Search({QStringLiteral("--library"), m_dir.path(), QStringLiteral("spirit")});
    EXPECT_EQ(refreshed.out, stale.out);
    // Without --no-refresh, the stale index is rebuilt and said so, naming the catalog file. The
    // hits stay the same.
    EXPECT_TRUE(refreshed.err.contains("music.xml: index refreshed")) << refreshed.err.toStdString();
    ASSERT_TRUE(WriteCatalogFile(CItemList(), m_music));  // stale again, and now without hits
    const CCliRun staleCount = Search({QStringLiteral("--count"), QStringLiteral("--library"), m_dir.path(),
                                       QStringLiteral("--no-refresh"), QStringLiteral("spirit")});
    // The refreshed index still lists "spirited away.mkv", yet the count is 1, from spirit.jpg
    // alone. This shows the emptied catalog file was read and its now-stale index ignored.
    EXPECT_EQ(staleCount.out, QByteArray("1\n"));
    // --no-refresh only has meaning with --library, so using it over plain files is a usage error.
    EXPECT_EQ(Search({QStringLiteral("--no-refresh"), QStringLiteral("x"), m_music}).exitCode, 2);
}
