/*
 * Runs the quandrel-cli executable end to end through RunCli and checks its exit codes, its
 * standard output and error, and the files it leaves behind. The commands covered are scans of
 * temporary trees, merges, CSV and HTML exports, listings and searches, usage errors, damaged or
 * foreign catalog files, signals, locking and the escaping of control characters. Expected
 * catalogs come from the QUANDREL_TEST_DATA folder, and SOURCE_DATE_EPOCH pins catalog and disk
 * dates so that output can be compared byte for byte. Each test works in its own temporary
 * folders, so no test depends on another.
 */
#include "tests/cli/cli_runner.h"
#include "platform/system_error.h"
#include "tests/support/temp_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <utility>
#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>
#else
#include "platform/dir_listing.h"

#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so a comparison fails instead of the
    // test stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestData(const char* name)
{
    return ReadAll(QStringLiteral(QUANDREL_TEST_DATA "/") + QLatin1String(name));
}

// The reason the system gives for `path` not being a readable folder: POSIX's texts for a missing
// path and a file; on Windows the system's own message (its wording and language vary), as the
// Win32 listing reports it, and never an empty one or a bare error number.
QByteArray SystemReasonNotAFolder(const QString& path)
{
#ifdef Q_OS_WIN
    std::string reason;
    // Starting a walk at the path must fail and leave the reason text the scan would print; the
    // check after it only accepts a real message, not a bare "error N" text.
    EXPECT_FALSE(PlatformDirectoryLister().StartWalk(path.toStdString(), CWalkOptions(), &reason));
    EXPECT_FALSE(reason.empty() || reason.rfind("error ", 0) == 0) << reason;
    return QByteArray::fromStdString(reason);
#else
    // Callers pass either a missing path or an existing regular file, so an existing path here
    // means the "not a directory" case.
    return QFileInfo(path).exists() ? "Not a directory" : "No such file or directory";
#endif
}

// 2008-06-01 10:30:00, the moment the example catalog and its disk were made (TZ=UTC in tests).
const QPair<QString, QString> kEpoch{QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1212316200")};

// The folder of the documented example: a.txt (10 bytes) and Sub holding b.bin (20 bytes).
void MakeExampleTree(CTempTree& tree)
{
    ASSERT_TRUE(tree.AddFile("a.txt", 10));
    ASSERT_TRUE(tree.AddFile("Sub/b.bin", 20));
    // The dot-named file is skipped by a plain scan (30 bytes, 2 files) and counted with --hidden
    // (1030 bytes, 3 files).
    ASSERT_TRUE(tree.AddFile(".hidden", 1000));
    // Times are seconds since the epoch. 1211271312 is 32 seconds after 1211271280, so it lists as
    // 08:15:12.
    ASSERT_TRUE(tree.SetTime("a.txt", 1211271280));  // 2008-05-20 08:14:40 UTC
    ASSERT_TRUE(tree.SetTime("Sub/b.bin", 1211271312));
    // Sub's time is set after b.bin is created inside it, because adding the file changes the
    // folder's time.
    ASSERT_TRUE(tree.SetTime("Sub", 1211271312));
}

}  // namespace

TEST(Cli, ScanWritesTheExampleFileAndExportsIt)
{
    CTempTree tree;
    MakeExampleTree(tree);
    QTemporaryDir dir;
    const QString catalog = dir.filePath("music.xml");

    // With --digits 1 the first disk is "Disk 1", not the default "Disk 001". kEpoch makes the
    // file match the stored example byte for byte.
    CCliRun run = RunCli({"scan", "--digits", "1", catalog, tree.Path()}, {kEpoch});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 30 bytes is 10 + 20, and the only folder is Sub.
    EXPECT_EQ(run.out, "Disk 1: 30 bytes, 2 files, 1 folders\n");
    EXPECT_EQ(ReadAll(catalog), TestData("example_catalog.xml"));

    // A second disk goes after the first in the same catalog, its counter one more than the
    // highest of the names that fit the template; another catalog name appends one.
    ASSERT_EQ(RunCli({"scan", "--digits", "1", catalog, tree.Path()}, {kEpoch}).exitCode, 0);
    // The "[C]" placeholder takes the counter starting at 7 with three digits, giving "CD 007".
    // The trailing "/Sub/" makes this disk hold only b.bin, so the new catalog "Other" totals 20.
    ASSERT_EQ(RunCli({"scan", "--catalog-name", "Other", "--disk-name", "CD [C]", "--start", "7", catalog,
                      tree.Path() + "/Sub/"},
                     {kEpoch})
                  .exitCode,
              0);
    run = RunCli({"list", catalog});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Catalog1 totals 60, the sum of its two 30-byte disks. Each level indents by two spaces, and
    // the fields are name, kind, size and date separated by tabs.
    EXPECT_EQ(run.out, "Catalog1\tcatalog\t60\t2008-06-01 10:30:00\n"
                       "  Disk 1\tdisk\t30\t2008-06-01 10:30:00\n"
                       "    a.txt\tfile\t10\t2008-05-20 08:14:40\n"
                       "    Sub\tfolder\t20\t2008-05-20 08:15:12\n"
                       "      b.bin\tfile\t20\t2008-05-20 08:15:12\n"
                       "  Disk 2\tdisk\t30\t2008-06-01 10:30:00\n"
                       "    a.txt\tfile\t10\t2008-05-20 08:14:40\n"
                       "    Sub\tfolder\t20\t2008-05-20 08:15:12\n"
                       "      b.bin\tfile\t20\t2008-05-20 08:15:12\n"
                       "Other\tcatalog\t20\t2008-06-01 10:30:00\n"
                       "  CD 007\tdisk\t20\t2008-06-01 10:30:00\n"
                       "    b.bin\tfile\t20\t2008-05-20 08:15:12\n");

    run = RunCli({"export", "--format", "csv", "--output", dir.filePath("out.csv"), catalog});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Only folder records become rows, so Other, whose disk holds just a file, adds none. Fields
    // are separated by ';' and lines end in CR LF.
    EXPECT_EQ(ReadAll(dir.filePath("out.csv")), "Index;Item;Size;Disk;Catalog\r\n"
                                                "1;Sub;20;Disk 1;Catalog1\r\n"
                                                "2;Sub;20;Disk 2;Catalog1\r\n");

    // The "--format=html" spelling is accepted as well. kEpoch fixes the date in the page's
    // closing row.
    run = RunCli({"export", "--format=html", "--output", dir.filePath("out.html"), catalog}, {kEpoch});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray page = ReadAll(dir.filePath("out.html"));
    EXPECT_TRUE(page.contains("<title>music.xml</title>"));
    EXPECT_TRUE(page.contains("<tr><td class=\"ib\">2</td><td class=\"ib\">Sub</td><td class=\"ib\">20</td>"
                              "<td class=\"ib\">Disk 2</td><td class=\"ibr\">Catalog1</td></tr>\r\n"));
    EXPECT_TRUE(page.endsWith("<tr><th colspan=\"5\">Date: 2008-06-01 10:30:00</th></tr>\r\n"
                              "</table></div>\r\n</body></html>"));
}

TEST(Cli, MergeAppendsInOrder)
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/example_catalog.xml"), dir.filePath("a.xml"));
    QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/empty_catalog.xml"), dir.filePath("b.xml"));
    // a.xml is given twice with the empty catalog between them, so the output order can be
    // checked.
    CCliRun run = RunCli({"merge", "--output", dir.filePath("out.xml"), dir.filePath("a.xml"),
                          dir.filePath("b.xml"), dir.filePath("a.xml")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray example = TestData("example_catalog.xml");
    // items is the example's records, from its first indented Item line up to the closing root
    // tag.
    const QByteArray items = example.mid(example.indexOf("    <Item>"), example.indexOf("</Quandrel>") -
                                                                            example.indexOf("    <Item>"));
    // Expected result: the first file's header, then the records of a.xml twice (the empty catalog
    // adds nothing), then the closing tag.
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
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--version"}, 0, "quandrel-cli " QUANDREL_VERSION "\n"},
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
        {{"scan", "--threads", "3", "c.xml", "/"}, 2, "--threads takes 1 or 2"},
        {{"scan", "--threads", "0", "c.xml", "/"}, 2, "--threads takes 1 or 2"},
        {{"scan", "c.xml", "/", "--disk-name"}, 2, "option --disk-name needs a value"},
        {{"merge", "c.xml"}, 2, "merge needs --output OUT"},
        {{"export", "--format", "pdf", "--output", "o", "c.xml"}, 2, "export needs --format csv or --format html"},
        {{"list"}, 2, "list needs at least one CATALOG"},
        {{"scan", "--catalog-name", "", "c.xml", "/"}, 2, "--catalog-name takes a name that is not empty"},
        {{"scan", "--catalog-name=", "c.xml", "/"}, 2, "--catalog-name takes a name that is not empty"},
    };
    for (const auto& c : cases) {
        // Exit code 2 marks a usage error, and 0 marks help or version output.
        const CCliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(run.out.startsWith(c.output)) << run.out.toStdString();
            continue;
        }
        EXPECT_TRUE(run.err.contains(c.output)) << run.err.toStdString();
        // A usage error is its line and a pointer to the help, never the whole usage text.
        const QStringList args = c.args;
        // Only the empty argument list and the unknown command get the general hint; every other
        // failing case begins with a known command.
        const bool bKnown = !args.isEmpty() && args.first() != QLatin1String("frobnicate");
        const QString hint = bKnown ? QStringLiteral("Try 'quandrel-cli %1 --help'.\n").arg(args.first())
                                    : QStringLiteral("Try 'quandrel-cli --help'.\n");
        const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'));
        // Standard error ends in a newline, so splitting gives the error line, the hint and an
        // empty last part.
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("quandrel-cli: "))) << run.err.toStdString();
        EXPECT_EQ(lines[1] + QLatin1Char('\n'), hint)
            << run.err.toStdString();
    }
    // The variable is checked even by list. The three values are not a number, the 64-bit maximum,
    // and one more than the value shown below to work; each exits with 2 and names the variable.
    for (const char* epoch : {"yesterday", "9223372036854775807", "910692643685"}) {
        const CCliRun run = RunCli({"list", "x.xml"}, {{"SOURCE_DATE_EPOCH", epoch}});
        EXPECT_EQ(run.exitCode, 2) << epoch;
        EXPECT_TRUE(run.err.contains("SOURCE_DATE_EPOCH")) << run.err.toStdString();
    }
    // The latest time a catalog can hold still works.
    QTemporaryDir dir;
    // Scans the empty temporary folder into a catalog inside it, dated at the highest accepted
    // epoch value.
    const CCliRun atLimit = RunCli({"scan", dir.filePath("c.xml"), dir.path()}, {{"SOURCE_DATE_EPOCH", "910692643684"}});
    EXPECT_EQ(atLimit.exitCode, 0) << atLimit.err.toStdString();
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

    // The system's texts for a missing file and a missing folder.
#ifdef Q_OS_WIN
    const QByteArray noFile = SystemErrorText(ERROR_FILE_NOT_FOUND).toUtf8();
    // Windows reports a missing file and a missing folder with different codes; on POSIX both are
    // ENOENT.
    const QByteArray noFolder = SystemErrorText(ERROR_PATH_NOT_FOUND).toUtf8();
#else
    const QByteArray noFile = SystemErrorText(ENOENT).toUtf8(), noFolder = noFile;
#endif
    // The first catalog loads and the second fails. The error is three lines: the loader's
    // message, the path with the system's reason, and the failed catalog path.
    CCliRun run = RunCli({"list", good, dir.filePath("missing.xml")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quandrel-cli: Failed to load XML file.\nquandrel-cli: " + dir.filePath("missing.xml").toUtf8() +
                           ": " + noFile + "\nquandrel-cli: Failed to load catalog: " +
                           dir.filePath("missing.xml").toUtf8() + "\n");

#ifdef Q_OS_UNIX  // FIFOs and /dev are POSIX matters
    // A FIFO, a device or a folder is refused at once, with the reason (no wait for a writer).
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    // Reading a FIFO would block until a writer opens it, so an immediate refusal is what keeps
    // this loop from hanging.
    const struct {
        QString path;
        const char* reason;
    } special[] = {{dir.filePath("fifo"), "Not a regular file"}, {"/dev/zero", "Not a regular file"},
                   {dir.path(), "Is a directory"}};
    for (const auto& c : special) {
        run = RunCli({"list", c.path});
        EXPECT_EQ(run.exitCode, 1) << c.path.toStdString();
        EXPECT_TRUE(run.err.contains(c.path.toUtf8() + ": " + c.reason)) << run.err.toStdString();
    }
    // The FIFO is removed so that the file count checked at the end sees only good.xml and
    // text.xml.
    QFile::remove(dir.filePath("fifo"));
#endif

    // An input that is no catalog makes merge fail before anything is written: the output file
    // must not exist.
    run = RunCli({"merge", "--output", dir.filePath("out.xml"), good, text.fileName()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("out.xml")));

    // A path that is no readable folder: the system's reason, and no catalog.
    const struct {
        QString path;
        QByteArray reason;
    } unreadable[] = {{dir.filePath("no-such-folder"), SystemReasonNotAFolder(dir.filePath("no-such-folder"))},
                      {good, SystemReasonNotAFolder(good)}};
    for (const auto& c : unreadable) {
        run = RunCli({"scan", dir.filePath("new.xml"), c.path});
        EXPECT_EQ(run.exitCode, 1);
        // The message is three lines: a fixed sentence, the path, and the system's reason.
        EXPECT_EQ(run.err, "quandrel-cli: The folder cannot be read:\n" + c.path.toUtf8() + "\n" + c.reason + "\n");
        EXPECT_FALSE(QFile::exists(dir.filePath("new.xml")));
    }

    // The catalog's folder does not exist, so saving fails with the missing-folder text.
    run = RunCli({"scan", dir.filePath("missing/new.xml"), dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(noFolder)) << run.err.toStdString();

    run = RunCli({"export", "--format", "csv", "--output", dir.filePath("missing/out.csv"), good});
    EXPECT_EQ(run.exitCode, 1);
    // Only the first line is checked; the reason that follows it varies by system.
    EXPECT_TRUE(run.err.startsWith("quandrel-cli: Failed to export data to CSV file format!\n"))
        << run.err.toStdString();

#ifdef Q_OS_UNIX
    // A save that fails half way (the file size limit stands in for a full disk) leaves the
    // catalog as it was.
    CTempTree tree;
    // Fifty files of 0 to 49 bytes make the new catalog larger than the 1024-byte limit set below.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(tree.AddFile(QByteArray("file") + QByteArray::number(i), i));
    const QByteArray before = ReadAll(good);
    run = RunCli({"scan", good, tree.Path()}, {}, [] {
        // SIGXFSZ is ignored so that a write past the limit fails with EFBIG ("File too large")
        // instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot write " + good.toUtf8() + ": File too large")) << run.err.toStdString();
    EXPECT_EQ(ReadAll(good), before);
    // No temporary file is left behind after the failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // good.xml and text.xml, no leftovers
#endif
}

TEST(Cli, ScanWithHiddenRecordsDotNames)
{
    CTempTree tree;
    MakeExampleTree(tree);
    QTemporaryDir dir;
    const CCliRun run = RunCli({"scan", "--hidden", dir.filePath("c.xml"), tree.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The default counter has three digits. --hidden adds the 1000-byte dot file: 10 + 20 + 1000 =
    // 1030 bytes in 3 files.
    EXPECT_EQ(run.out, "Disk 001: 1030 bytes, 3 files, 1 folders\n");
}

#ifdef Q_OS_UNIX  // POSIX signals
// SIGINT and SIGTERM sent to a running scan: the catalog stays as it was, byte for byte, with no
// temporary file beside it. The child starts with the signal blocked, so that it is pending
// however fast the child runs, and arrives once the scan command takes the signals over.
TEST(Cli, ASignalStopsTheScanAndLeavesTheCatalog)
{
    CTempTree tree;
    MakeExampleTree(tree);
    // The expected exit codes are 128 plus the signal number: 2 for SIGINT, 15 for SIGTERM.
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const QString catalog = dir.filePath("c.xml");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUANDREL_TEST_DATA "/example_catalog.xml"), catalog));
        const QByteArray before = ReadAll(catalog);

        QProcess process;
        // The init-capture copies the signal because C++17 lambdas cannot capture a structured
        // binding. The blocked mask is inherited across exec.
        process.setChildProcessModifier([signal = signal] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, signal);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
        });
        process.start(QStringLiteral(QUANDREL_CLI_PATH), {"scan", catalog, tree.Path()});
        ASSERT_TRUE(process.waitForStarted());
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), exitCode);
        EXPECT_EQ(process.readAllStandardError(), "quandrel-cli: Scan stopped.\n");
        EXPECT_EQ(ReadAll(catalog), before);
        // QDir::Hidden is included so that a dot-named temporary file would also be caught.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"c.xml"});
    }
}
#endif

// A damaged catalog file is never written back as if it were whole: scan and merge refuse it
// (nothing written) unless --accept-damaged; list, search and export warn and go on.
TEST(Cli, DamagedInputIsRefusedOrWarnedAbout)
{
    const QByteArray example = TestData("example_catalog.xml");
    // third is the offset of the a.txt record, the third record of the example.
    const qsizetype third = example.indexOf("    <Item>a.txt");
    const struct {
        const char* what;
        QByteArray file;
        qint64 offset;
    } damages[] = {
        {"cut file", example.left(third + 12), third + 4},
        {"syntax error", QByteArray(example).replace("</Item>\r\n    <Item>a.txt", "</Itex>\r\n    <Item>a.txt"),
         example.indexOf("    <Item>Disk") + 4},
    };
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("f", 1));
    for (const auto& d : damages) {
        QTemporaryDir dir;
        const QString damaged = dir.filePath("damaged.xml");
        const QString out = dir.filePath("out");
        // The file is rewritten and the output removed before each caller, because the accepted
        // scan and merge write to them.
        const auto reset = [&] {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(d.file);
            QFile::remove(out);
        };
        // The record count depends on the damage: 2 for the cut file, 1 for the syntax error.
        const QByteArray text = damaged.toUtf8() + " is damaged: only " +
                                QByteArray(d.offset == third + 4 ? "2" : "1") + " records could be read (damage at byte " +
                                QByteArray::number(d.offset) + ")";
        const struct {
            QStringList args;
            int exitCode;
            bool refused;  // the text as an error, nothing written; otherwise as a warning
        } callers[] = {
            {{"scan", damaged, tree.Path()}, 1, true},
            {{"merge", "--output", out, damaged}, 1, true},
            {{"scan", "--accept-damaged", damaged, tree.Path()}, 0, false},
            {{"merge", "--accept-damaged", "--output", out, damaged}, 0, false},
            {{"list", damaged}, 0, false},
            {{"search", "", damaged}, 1, false},  // goes on: no file or folder to find
            {{"export", "--format", "csv", "--output", out, damaged}, 0, false},
        };
        for (const auto& c : callers) {
            reset();
            const CCliRun run = RunCli(c.args);
            const std::string what = std::string(d.what) + ": " + c.args.join(' ').toStdString();
            EXPECT_EQ(run.exitCode, c.exitCode) << what << run.err.toStdString();
            // A refusal prints the text as a plain error; otherwise it follows "warning: ".
            EXPECT_TRUE(run.err.startsWith("quandrel-cli: " + QByteArray(c.refused ? "" : "warning: ") + text))
                << what << "\n" << run.err.toStdString();
            if (c.refused) {
                EXPECT_EQ(ReadAll(damaged), d.file) << what;
                EXPECT_FALSE(QFile::exists(out)) << what;
            }
        }
    }
}

// quandrel-cli holds a lock on the catalog from its load to its save: scans run at once into
// one catalog all land, and a scan that cannot get the lock in time writes nothing.
TEST(Cli, ConcurrentScansIntoOneCatalogAllLand)
{
    CTempTree tree;
    // 3000 files make each scan long enough that the four processes overlap.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(tree.AddFile("d/f" + QByteArray::number(i), 1));
    QTemporaryDir dir;
    const QString catalog = dir.filePath("c.xml");
    constexpr int kScans = 4;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kScans; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        // All four start without waiting on each other and write into the same catalog under
        // different disk names.
        processes.back()->start(QStringLiteral(QUANDREL_CLI_PATH),
                                {"scan", "--disk-name", "D" + QString::number(i), catalog, tree.Path()});
    }
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const CCliRun list = RunCli({"list", catalog});
    for (int i = 0; i < kScans; ++i)
        EXPECT_TRUE(list.out.contains("\n  D" + QByteArray::number(i) + "\tdisk")) << i;
    // The lock file is removed once the last scan is done.
    EXPECT_FALSE(QFile::exists(catalog + ".lock"));

    // Another holder keeps the lock past the wait: "catalog file is in use", nothing written.
    const QByteArray before = ReadAll(catalog);
#ifdef Q_OS_WIN
    // Share mode 0 keeps the lock file exclusively, and FILE_FLAG_DELETE_ON_CLOSE removes it at
    // CloseHandle.
    const HANDLE held = ::CreateFileW((catalog + ".lock").toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // QUANDREL_CLI_LOCK_WAIT_MS shortens the wait for the lock to 300 ms.
    const CCliRun blocked = RunCli({"scan", catalog, tree.Path()}, {{"QUANDREL_CLI_LOCK_WAIT_MS", "300"}});
    ::CloseHandle(held);
#else
    const int fd = ::open(QFile::encodeName(catalog + ".lock").constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The test process holds the exclusive flock until close, longer than the scan waits.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const CCliRun blocked = RunCli({"scan", catalog, tree.Path()}, {{"QUANDREL_CLI_LOCK_WAIT_MS", "300"}});
    ::close(fd);
#endif
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(blocked.err, "quandrel-cli: " + catalog.toUtf8() + ": catalog file is in use\n");
    EXPECT_EQ(ReadAll(catalog), before);
}

// Names cannot forge lines or drive the terminal: control characters print as escapes.
TEST(Cli, ControlCharactersInNamesPrintAsEscapes)
{
    QTemporaryDir dir;
    const QString catalog = dir.filePath("c.xml");
    QFile file(catalog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Fields are separated by '|': name, kind, level, size, then a fifth field. The third record
    // is a level-two file of 5 bytes whose name holds a newline, a tab, an ESC and a literal
    // backslash followed by n.
    file.write("<Quandrel version=\"0.1.0.0\"><Item>C|2|0|0|0</Item><Item>D|3|1|0|0</Item>"
               "<Item>evil&#x0A;x\tdisk&#x1B;[2J\\n|0|2|5|0</Item></Quandrel>");
    file.close();
    const CCliRun list = RunCli({"list", catalog});
    EXPECT_EQ(list.exitCode, 0);
    // The newline, tab and ESC print as \n, \t and \x1b, and the literal backslash is doubled so
    // it cannot pass for an escape.
    EXPECT_TRUE(list.out.contains("    evil\\nx\\tdisk\\x1b[2J\\\\n\tfile\t5\t")) << list.out.toStdString();
    // One line per record: the name added no line of its own.
    EXPECT_EQ(list.out.count('\n'), 3);
    const CCliRun search = RunCli({"search", "evil", catalog});
    // search prints the record's path, parts joined by " / ", before the first tab.
    EXPECT_EQ(search.out.left(search.out.indexOf('\t')), "C / D / evil\\nx\\tdisk\\x1b[2J\\\\n");
}

TEST(Cli, AFileThatIsNoCatalogSaysWhy)
{
    const struct {
        const char* bytes;
        const char* reason;
    } cases[] = {
        {"not a catalog\n", "not a catalog file: it holds no XML element"},
        {"<html><body/></html>", "not a catalog file: its XML root element is <html>, not <Quandrel>"},
        {"<Quandrel><Item>a|0|2|1|2</Item></Quandrel>", "not a catalog file: its <Quandrel> element has no version"},
        {"<Quandrel version=\"9\"/>", "not a catalog file of this version: version \"9\", not \"0.1.0.0\""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("other.xml");
    for (const auto& c : cases) {
        QFile file(path);
        // Truncate is needed because every case reuses one path and a shorter content must not
        // keep the tail of a longer one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const CCliRun run = RunCli({"list", path});
        EXPECT_EQ(run.exitCode, 1) << c.bytes;
        EXPECT_TRUE(run.err.contains((path + QStringLiteral(": ") + QString::fromUtf8(c.reason)).toUtf8()))
            << run.err.toStdString();
    }
}

TEST(Cli, ScanWithOneOrTwoThreadsRecordsTheSame)
{
    QTemporaryDir dir;
    for (const char* file : {"tree/a/x.txt", "tree/a/b/y.txt", "tree/c/z.txt", "tree/top.bin"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(file)).path()));
        QFile out(dir.filePath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Each file holds its own path, so the sizes differ and the two listings are compared on
        // real values.
        out.write(file);
    }
    QByteArray listed[2];
    for (const int threads : {1, 2}) {
        const QString catalog = dir.filePath(QStringLiteral("c%1.xml").arg(threads));
        // Both scans use the same epoch, so the catalog and disk dates agree and the listings can
        // match byte for byte.
        const CCliRun scan = RunCli({"scan", "--threads", QString::number(threads), catalog, dir.filePath("tree")},
                                    {{"SOURCE_DATE_EPOCH", "1600000000"}});
        ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
        const CCliRun list = RunCli({"list", catalog});
        ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
        listed[threads - 1] = list.out;
    }
    EXPECT_EQ(listed[0], listed[1]);
    EXPECT_TRUE(listed[0].contains("y.txt"));
}
