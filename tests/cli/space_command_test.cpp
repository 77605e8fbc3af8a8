// quandrel-cli space, run as a program over a catalog file written by the test.
#include "tests/cli/cli_runner.h"

#include "model/catalog_file.h"
#include "platform/filetime.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

qint64 At(int year)
{
    // Every record is dated 1 June, so only the year differs between records, and --by year gives
    // one row per year.
    return CalendarToFileTime(CCalendarTime{year, 6, 1, 0, 0, 0});
}

class SpaceCommand : public ::testing::Test {
protected:
    // The sizes add up along the tree. film's 3100 is movie.mkv's 3000 plus sub's 100, and D1's
    // 4000 is film plus song.mp3's 900. Shares below are taken from them: 3100 / 4000 = 77.5%, and
    // 100 / 4000 = 2.5%.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CItemList list;
        list.AddTail(TItem{QStringLiteral("Media"), ITEM_CATALOG, 0, 4000, At(2022)});
        list.AddTail(TItem{QStringLiteral("D1"), ITEM_DISK, 1, 4000, At(2022)});
        list.AddTail(TItem{QStringLiteral("film"), ITEM_FOLDER, 2, 3100, At(2020)});
        list.AddTail(TItem{QStringLiteral("movie.mkv"), ITEM_FILE, 3, 3000, At(2020)});
        // The tab inside this name is printed as "\t" in the text report, so a row is never split
        // by a raw tab.
        list.AddTail(TItem{QStringLiteral("sub\tx.srt"), ITEM_FILE, 3, 100, At(2021)});
        list.AddTail(TItem{QStringLiteral("song.mp3"), ITEM_FILE, 2, 900, At(2019)});
        list.AddTail(TItem{QStringLiteral("Other"), ITEM_CATALOG, 0, 10, At(2022)});
        list.AddTail(TItem{QStringLiteral("D9"), ITEM_DISK, 1, 10, At(2022)});
        list.AddTail(TItem{QStringLiteral("notes.txt"), ITEM_FILE, 2, 10, At(2018)});
        m_catalog = m_dir.filePath(QStringLiteral("media.xml"));
        ASSERT_TRUE(WriteCatalogFile(list, m_catalog));
    }

    QTemporaryDir m_dir;
    QString m_catalog;
};

TEST_F(SpaceCommand, ReportsByLargestTypeAndYearInEveryFormat)
{
    struct {
        QStringList args;
        const char* out;
    } cases[] = {
        {{QStringLiteral("CAT"), QStringLiteral("Media / D1")},
         "Media / D1: 4,000 bytes in 3 files and 1 folder\n"
         "Largest entries:\n"
         "  film/            3,100   77.5%  2 files\n"
         "  song.mp3           900   22.5%  1 file\n"
         "Largest files:\n"
         "  film/movie.mkv   3,000   75.0%  1 file\n"
         "  song.mp3           900   22.5%  1 file\n"
         "  film/sub\\tx.srt    100    2.5%  1 file\n"},
        {{QStringLiteral("--top"), QStringLiteral("1"), QStringLiteral("CAT")},
         "Media: 4,000 bytes in 3 files and 1 folder\n"
         "Largest entries:\n"
         "  D1/                4,000  100.0%  3 files\n"
         "Largest files:\n"
         "  D1/film/movie.mkv  3,000   75.0%  1 file\n"
         "\n"
         "Other: 10 bytes in 1 file and 0 folders\n"
         "Largest entries:\n"
         "  D9/           10  100.0%  1 file\n"
         "Largest files:\n"
         "  D9/notes.txt  10  100.0%  1 file\n"},
        {{QStringLiteral("--by"), QStringLiteral("type"), QStringLiteral("CAT"), QStringLiteral("Media / D1 / film/")},
         "Media / D1 / film/: 3,100 bytes in 2 files and 0 folders\n"
         "  Video   3,000   96.8%  1 file\n"
         "    .mkv  3,000   96.8%  1 file\n"
         "  Other     100    3.2%  1 file\n"
         "    .srt    100    3.2%  1 file\n"},
        {{QStringLiteral("--by=year"), QStringLiteral("--format"), QStringLiteral("tsv"), QStringLiteral("CAT"), QStringLiteral("Media")},
         "node\trow\tkind\tname\tsize\tfiles\tshare\n"
         "Media\tyear\t\t2019\t900\t1\t22.5\n"
         "Media\tyear\t\t2020\t3000\t1\t75.0\n"
         "Media\tyear\t\t2021\t100\t1\t2.5\n"},
        {{QStringLiteral("--format=json"), QStringLiteral("--top=1"), QStringLiteral("CAT"), QStringLiteral("Other / D9")},
         "{\"node\":\"Other / D9\",\"row\":\"child\",\"kind\":\"documents\",\"name\":\"notes.txt\",\"size\":10,"
         "\"files\":1,\"share\":100.0}\n"
         "{\"node\":\"Other / D9\",\"row\":\"file\",\"kind\":\"documents\",\"name\":\"notes.txt\",\"size\":10,"
         "\"files\":1,\"share\":100.0}\n"},
    };
    for (const auto& c : cases) {
        QStringList args{QStringLiteral("space")};
        for (const QString& arg : c.args)
            args << (arg == QLatin1String("CAT") ? m_catalog : arg);
        const CCliRun run = RunCli(args);
        // The trace carries the full command line, so a failing case names its own arguments.
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out.toStdString(), c.out);
    }
}

TEST_F(SpaceCommand, UnknownNodeAndBadOptionsFail)
{
    struct {
        QStringList args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{m_catalog, QStringLiteral("Media / D2")}, 1, "no catalog, disk or folder \"Media / D2\""},
        {{m_catalog, QStringLiteral("Media / D1 / song.mp3/")}, 1, "no catalog, disk or folder"},
        {{QStringLiteral("--by"), QStringLiteral("size"), m_catalog}, 2, "--by takes type, year or largest"},
        {{QStringLiteral("--top"), QStringLiteral("0"), m_catalog}, 2, "--top takes a number"},
        {{}, 2, "space needs at least one CATALOG"},
    };
    for (const auto& c : cases) {
        const CCliRun run = RunCli(QStringList{QStringLiteral("space")} + c.args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
    }
}

}  // namespace
