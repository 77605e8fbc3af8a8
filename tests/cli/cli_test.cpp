#include "tests/cli/cli_runner.h"
#include "tests/support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestData(const char* name)
{
    return ReadAll(QStringLiteral(QUANDREL_TEST_DATA "/") + QLatin1String(name));
}

// 2008-06-01 10:30:00, the moment the example catalog and its disk were made (TZ=UTC in tests).
const QPair<QString, QString> kEpoch{QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1212316200")};

// The folder of the documented example: a.txt (10 bytes) and Sub holding b.bin (20 bytes).
void MakeExampleTree(CTempTree& tree)
{
    ASSERT_TRUE(tree.AddFile("a.txt", 10));
    ASSERT_TRUE(tree.AddFile("Sub/b.bin", 20));
    ASSERT_TRUE(tree.AddFile(".hidden", 1000));
    ASSERT_TRUE(tree.SetTime("a.txt", 1211271280));  // 2008-05-20 08:14:40 UTC
    ASSERT_TRUE(tree.SetTime("Sub/b.bin", 1211271312));
    ASSERT_TRUE(tree.SetTime("Sub", 1211271312));
}

}  // namespace

TEST(Cli, ScanWritesTheExampleFileAndExportsIt)
{
    CTempTree tree;
    MakeExampleTree(tree);
    QTemporaryDir dir;
    const QString catalog = dir.filePath("music.xml");

    CCliRun run = RunCli({"scan", "--digits", "1", catalog, tree.Path()}, {kEpoch});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Disk 1: 30 bytes, 2 files, 1 folders\n");
    EXPECT_EQ(ReadAll(catalog), TestData("example_catalog.xml"));

    // A second disk goes after the first in the same catalog; another catalog name appends one.
    ASSERT_EQ(RunCli({"scan", catalog, tree.Path()}, {kEpoch}).exitCode, 0);
    ASSERT_EQ(RunCli({"scan", "--catalog-name", "Other", "--disk-name", "CD [C]", "--start", "7", catalog,
                      tree.Path() + "/Sub/"},
                     {kEpoch})
                  .exitCode,
              0);
    run = RunCli({"list", catalog});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Catalog1\tcatalog\t60\t2008-06-01 10:30:00\n"
                       "  Disk 1\tdisk\t30\t2008-06-01 10:30:00\n"
                       "    a.txt\tfile\t10\t2008-05-20 08:14:40\n"
                       "    Sub\tfolder\t20\t2008-05-20 08:15:12\n"
                       "      b.bin\tfile\t20\t2008-05-20 08:15:12\n"
                       "  Disk 002\tdisk\t30\t2008-06-01 10:30:00\n"
                       "    a.txt\tfile\t10\t2008-05-20 08:14:40\n"
                       "    Sub\tfolder\t20\t2008-05-20 08:15:12\n"
                       "      b.bin\tfile\t20\t2008-05-20 08:15:12\n"
                       "Other\tcatalog\t20\t2008-06-01 10:30:00\n"
                       "  CD 007\tdisk\t20\t2008-06-01 10:30:00\n"
                       "    b.bin\tfile\t20\t2008-05-20 08:15:12\n");

    run = RunCli({"export", "--format", "csv", "--output", dir.filePath("out.csv"), catalog});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("out.csv")), "Index;Item;Size;Disk;Catalog\r\n"
                                                "1;Sub;20;Disk 1;Catalog1\r\n"
                                                "2;Sub;20;Disk 002;Catalog1\r\n");

    run = RunCli({"export", "--format=html", "--output", dir.filePath("out.html"), catalog}, {kEpoch});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray page = ReadAll(dir.filePath("out.html"));
    EXPECT_TRUE(page.contains("<title>music.xml</title>"));
    EXPECT_TRUE(page.contains("<tr><td class=\"ib\">2</td><td class=\"ib\">Sub</td><td class=\"ib\">20</td>"
                              "<td class=\"ib\">Disk 002</td><td class=\"ibr\">Catalog1</td></tr>\r\n"));
    EXPECT_TRUE(page.endsWith("<tr><th colspan=\"5\">Date: 2008-06-01 10:30:00</th></tr>\r\n"
                              "</table></div>\r\n</body></html>"));
}

TEST(Cli, MergeAppendsInOrder)
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/example_catalog.xml"), dir.filePath("a.xml"));
    QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/empty_catalog.xml"), dir.filePath("b.xml"));
    CCliRun run = RunCli({"merge", "--output", dir.filePath("out.xml"), dir.filePath("a.xml"),
                          dir.filePath("b.xml"), dir.filePath("a.xml")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray example = TestData("example_catalog.xml");
    const QByteArray items = example.mid(example.indexOf("    <Item>"), example.indexOf("</Quandrel>") -
                                                                            example.indexOf("    <Item>"));
    EXPECT_EQ(ReadAll(dir.filePath("out.xml")), example.left(example.indexOf("    <Item>")) + items + items +
                                                    "</Quandrel>\r\n");
}

TEST(Cli, UsageAndHelp)
{
    const struct {
        QStringList args;
        int exitCode;
        const char* output;  // expected at the start of standard output (help) or in standard error
    } cases[] = {
        {{}, 2, "usage: quandrel-cli COMMAND"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--help"}, 0, "usage: quandrel-cli COMMAND"},
        {{"help", "scan"}, 0, "usage: quandrel-cli scan"},
        {{"scan", "--help"}, 0, "usage: quandrel-cli scan"},
        {{"merge", "-h"}, 0, "usage: quandrel-cli merge"},
        {{"export", "--help"}, 0, "usage: quandrel-cli export"},
        {{"list", "--help"}, 0, "usage: quandrel-cli list"},
        {{"scan", "only-one"}, 2, "scan needs CATALOG and PATH"},
        {{"scan", "--digits", "11", "c.xml", "/"}, 2, "--digits takes a number from 0 to 10"},
        {{"scan", "--start", "x", "c.xml", "/"}, 2, "--start takes a whole number"},
        {{"scan", "--bogus", "c.xml", "/"}, 2, "unknown option --bogus"},
        {{"scan", "c.xml", "/", "--disk-name"}, 2, "option --disk-name needs a value"},
        {{"merge", "c.xml"}, 2, "merge needs --output OUT"},
        {{"export", "--format", "pdf", "--output", "o", "c.xml"}, 2, "export needs --format csv or --format html"},
        {{"list"}, 2, "list needs at least one CATALOG"},
    };
    for (const auto& c : cases) {
        const CCliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        if (c.exitCode == 0)
            EXPECT_TRUE(run.out.startsWith(c.output)) << run.out.toStdString();
        else
            EXPECT_TRUE(run.err.contains(c.output)) << run.err.toStdString();
    }
    const CCliRun run = RunCli({"list", "x.xml"}, {{"SOURCE_DATE_EPOCH", "yesterday"}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("SOURCE_DATE_EPOCH")) << run.err.toStdString();
}

TEST(Cli, FailuresExitWithOneAndTouchNothing)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xml");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/example_catalog.xml"), good));
    QFile text(dir.filePath("text.xml"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a catalog\n");
    text.close();

    CCliRun run = RunCli({"list", good, dir.filePath("missing.xml")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quandrel-cli: Failed to load XML file.\nquandrel-cli: Failed to load catalog: " +
                           dir.filePath("missing.xml").toUtf8() + "\n");

    run = RunCli({"merge", "--output", dir.filePath("out.xml"), good, text.fileName()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("out.xml")));

    run = RunCli({"scan", dir.filePath("new.xml"), dir.filePath("no-such-folder")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("not a folder")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("new.xml")));

    run = RunCli({"scan", dir.filePath("missing/new.xml"), dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot write")) << run.err.toStdString();

    run = RunCli({"export", "--format", "csv", "--output", dir.filePath("missing/out.csv"), good});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("quandrel-cli: Failed to export data to CSV file fromat!\n"))
        << run.err.toStdString();

#ifdef Q_OS_UNIX
    // A save that fails half way (the file size limit stands in for a full disk) leaves the
    // catalog as it was.
    CTempTree tree;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(tree.AddFile(QByteArray("file") + QByteArray::number(i), i));
    const QByteArray before = ReadAll(good);
    run = RunCli({"scan", good, tree.Path()}, {}, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot write")) << run.err.toStdString();
    EXPECT_EQ(ReadAll(good), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // good.xml and text.xml, no leftovers
#endif
}
