// quandrel-cli: export of any depth and kind, the browsable page, and list/search as tsv or json.

#include "tests/cli/cli_runner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// QUANDREL_TEST_DATA names the test data folder; the example holds Catalog1 with Disk 1, a.txt,
// Sub and Sub/b.bin, and the escapes file holds names with tabs, quotes and markup characters.
const QString kExample = QStringLiteral(QUANDREL_TEST_DATA "/example_catalog.xml");
const QString kEscapes = QStringLiteral(QUANDREL_TEST_DATA "/escapes_catalog.xml");

// Returns the whole file, or an empty array when it cannot be opened.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CliExport, LevelAndKindChooseTheRecords)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.csv");
    // Each case gives the extra options and the CSV lines expected after the header.
    const struct {
        QStringList options;
        QByteArray lines;
    } cases[] = {
        {{}, "1;Sub;20;Disk 1;Catalog1\r\n"},
        {{"--level", "all", "--kind", "any"},
         "1;a.txt;10;Disk 1;Catalog1\r\n2;Sub;20;Disk 1;Catalog1\r\n3;b.bin;20;Disk 1;Catalog1\r\n"},
        {{"--level=3", "--kind=file"}, "1;a.txt;10;Disk 1;Catalog1\r\n2;b.bin;20;Disk 1;Catalog1\r\n"},
        {{"--level", "2", "--kind", "file"}, "1;a.txt;10;Disk 1;Catalog1\r\n"},
        {{"--level", "0", "--kind", "any"}, ""},
    };
    // With no options only the folder Sub is written; a level keeps records down to that depth, so
    // a.txt and Sub (level 2) pass --level 2, b.bin (level 3) needs --level 3, and level 0 leaves
    // nothing since catalog and disk records never appear; Index restarts at 1, and both "--opt
    // value" and "--opt=value" forms work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CCliRun run = RunCli(QStringList{"export", "--format", "csv", "--output", out} + c.options +
                                   QStringList{kExample});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The header line is written even when no record qualifies.
        EXPECT_EQ(ReadAll(out), "Index;Item;Size;Disk;Catalog\r\n" + c.lines);
    }
    // The HTML table takes the same choice.
    const CCliRun run = RunCli({"export", "--format", "html", "--kind", "file", "--level", "all", "--output",
                                dir.filePath("out.html"), kExample});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray page = ReadAll(dir.filePath("out.html"));
    // In the file-only table b.bin takes index 2 after a.txt, and the folder Sub is absent.
    EXPECT_TRUE(page.contains("<td class=\"ib\">2</td><td class=\"ib\">b.bin</td>"));
    EXPECT_FALSE(page.contains(">Sub<"));
}

TEST(CliExport, SiteHoldsEveryRecordAndRefusesASelection)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("site.html");
    // The site format takes no selection and holds every record, catalog and disk included.
    CCliRun run = RunCli({"export", "--format", "site", "--output", out, kExample});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray page = ReadAll(out);
    // The page title is the catalog file's name.
    EXPECT_TRUE(page.contains("<title>example_catalog.xml</title>"));
    EXPECT_TRUE(page.contains("[\"Catalog1\",2,0,30,") && page.contains(",\"b.bin\",0,3,20,1211271312]"));

    const struct {
        QStringList args;
        const char* error;
    } errors[] = {
        {{"--format", "site", "--level", "all"}, "--level and --kind do not apply"},
        {{"--format", "csv", "--level", "-1"}, "--level takes a level number (0 or more) or all"},
        {{"--format", "csv", "--level", "two"}, "--level takes a level number (0 or more) or all"},
        {{"--format", "html", "--kind", "disk"}, "--kind takes folder, file or any"},
        {{"--format", "pdf"},
         "export needs --format csv or --format html (or --format site for the browsable page)"},
    };
    for (const auto& e : errors) {
        // Every refused run names the same output "x"; the final listing checks that none of them
        // created it.
        run = RunCli(QStringList{"export", "--output", dir.filePath("x")} + e.args + QStringList{kExample});
        EXPECT_EQ(run.exitCode, 2) << e.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(e.error)) << run.err.toStdString();
    }
    // An output folder that does not exist makes the export fail with exit 1.
    run = RunCli({"export", "--format", "site", "--output", dir.filePath("missing/site.html"), kExample});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("quandrel-cli: Failed to export data to browsable HTML file!\n"))
        << run.err.toStdString();
    // Only site.html remains, so the refused and failed exports left no file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"site.html"});
}

// Each record with its place; times in UTC; names that would break a line or a column escaped.
TEST(CliRecordFormats, ListAndSearchAsTsvAndJson)
{
    // A header, then one line per record, catalog and disk included; path is the folder within the
    // disk, ending in a slash and empty at the disk's top.
    CCliRun run = RunCli({"list", "--format", "tsv", kExample});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "catalog\tdisk\tpath\tname\tkind\tsize\ttime\n"
                       "Catalog1\t\t\tCatalog1\tcatalog\t30\t2008-06-01T10:30:00Z\n"
                       "Catalog1\tDisk 1\t\tDisk 1\tdisk\t30\t2008-06-01T10:30:00Z\n"
                       "Catalog1\tDisk 1\t\ta.txt\tfile\t10\t2008-05-20T08:14:40Z\n"
                       "Catalog1\tDisk 1\t\tSub\tfolder\t20\t2008-05-20T08:15:12Z\n"
                       "Catalog1\tDisk 1\tSub/\tb.bin\tfile\t20\t2008-05-20T08:15:12Z\n");

    // Search matches "b" inside names, so the folder Sub hits as well as b.bin; json prints one
    // object per line with no header, and the hit count goes to stderr.
    run = RunCli({"search", "--format=json", "b", kExample});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.out,
        "{\"catalog\":\"Catalog1\",\"disk\":\"Disk 1\",\"path\":\"\",\"name\":\"Sub\",\"kind\":\"folder\","
        "\"size\":20,\"time\":\"2008-05-20T08:15:12Z\"}\n"
        "{\"catalog\":\"Catalog1\",\"disk\":\"Disk 1\",\"path\":\"Sub/\",\"name\":\"b.bin\",\"kind\":"
        "\"file\",\"size\":20,\"time\":\"2008-05-20T08:15:12Z\"}\n");
    EXPECT_EQ(run.err, "2 hits\n");

    // A tab in a name is written as backslash-t so the columns hold, a record with no time leaves
    // that field empty, and the largest qint64 size prints in full.
    run = RunCli({"search", "--format", "tsv", "tab", kEscapes});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.out,
        "catalog\tdisk\tpath\tname\tkind\tsize\ttime\n"
        "A & B <1>\tCaf\xC3\xA9 \xF0\x9F\x98\x80\t\ttab\\there 'q' \"q\"\tfile\t9223372036854775807\t\n");

    // Every json line is an object that reads back with the record's own texts.
    run = RunCli({"list", "--format", "json", kEscapes});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 7); // six records and the empty text after the last line end
    QStringList names;
    // Read back, each object has all seven keys, the name holds a real tab again, a missing time
    // is JSON null, and the sixth record's path " /" keeps its leading space.
    for (int i = 0; i < 6; ++i) {
        const QJsonObject object = QJsonDocument::fromJson(lines[i]).object();
        ASSERT_EQ(object.size(), 7) << lines[i].toStdString();
        EXPECT_EQ(object.value("catalog").toString(), QStringLiteral("A & B <1>"));
        names << object.value("name").toString();
    }
    EXPECT_EQ(names[2], QStringLiteral("tab\there 'q' \"q\""));
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object().value("time"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(QJsonDocument::fromJson(lines[5]).object().value("path").toString(), QStringLiteral(" /"));

    // list and search refuse any format other than text, tsv or json with exit 2.
    run = RunCli({"list", "--format", "xml", kExample});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--format takes text, tsv or json")) << run.err.toStdString();
    run = RunCli({"search", "--format", "csv", "x", kExample});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--format takes text, tsv or json")) << run.err.toStdString();
}
