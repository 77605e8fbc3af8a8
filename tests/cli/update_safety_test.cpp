// quandrel-cli update and verify where a careless run would lose records, the catalog lock over
// every spelling of one file, stop signals, and the escaping of hostile names in every output.
#include "tests/cli/cli_runner.h"

#include "model/catalog_file.h"
#include "tests/support/temp_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

[[maybe_unused]] QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef Q_OS_LINUX
// True once the process catches `signal` (its handler is set), read from /proc; false after 10 s.
bool WaitUntilCaught(qint64 pid, int signal)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1))
                    return true;
            }
        }
        QThread::msleep(10);
    }
    return false;
}
#endif

#ifdef Q_OS_UNIX
// Permissions bind only a user other than root: run as nobody then, over files opened up to it.
void DropRoot()
{
    if (::geteuid() != 0)
        return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(99);
}

void OpenUp(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// The number of disk records in a catalog file, by its listing.
int DiskCount(const QString& catalog)
{
    const CCliRun run = RunCli({"list", catalog});
    return static_cast<int>(run.out.count("\tdisk\t"));
}

class CliUpdateSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.AddFile("a.txt", 10));
        ASSERT_TRUE(tree.AddFile("Sub/b.bin", 20));
        ASSERT_TRUE(tree.AddFile("Sub/Deeper/c.bin", 30));
        ASSERT_TRUE(tree.AddFile(".hidden", 5));
        ASSERT_TRUE(tree.AddFile("pipe|name.txt", 7));
        ASSERT_TRUE(other.AddFile("other.txt", 1));
        OpenUp(dir.path());
        for (const char* folder : {"", "Sub", "Sub/Deeper"})
            OpenUp(tree.PathOf(folder));
        OpenUp(other.Path());
        catalog = dir.filePath("c.xml");
        ASSERT_EQ(RunCli({"scan", "--hidden", catalog, tree.Path()}).exitCode, 0);
        ASSERT_EQ(RunCli({"scan", catalog, other.Path()}).exitCode, 0);
        OpenUp(catalog);
    }

    CCliRun Run(const QStringList& args) { return RunCli(args, {}, DropRoot); }

    CTempTree tree;
    CTempTree other;
    QTemporaryDir dir;
    QString catalog;
};

// Each way an update could write less than the catalog held: refused, the file left as it was;
// verify reports trouble (2) instead of a difference.
TEST_F(CliUpdateSafety, RefusesWhatWouldLoseRecords)
{
    const QByteArray whole = ReadAll(catalog);
    const QString missing = dir.filePath("nowhere");
    const struct {
        const char* what;
        std::function<void()> arrange;
        QStringList args;  // after --disk "Disk 001"
        const char* error;
    } cases[] = {
        {"damaged catalog",
         [&] {
             QFile file(catalog);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(whole.size() - 40));  // the second disk's records are cut
         },
         {catalog, tree.Path()}, "is damaged: only"},
        {"missing medium", [] {}, {catalog, missing}, "The folder cannot be read:\n"},
        {"a file for a folder", [] {}, {catalog, tree.PathOf("a.txt")}, "The folder cannot be read:\n"},
        {"medium without permission", [&] { ASSERT_TRUE(QFile::setPermissions(tree.Path(), {})); },
         {catalog, tree.Path()}, "The folder cannot be read:\n"},
        {"folder without permission", [&] { ASSERT_TRUE(QFile::setPermissions(tree.PathOf("Sub/Deeper"), {})); },
         {catalog, tree.Path()}, "1 folder or entry could not be read (Permission denied)"},
        {"folder that cannot be searched",
         [&] { ASSERT_TRUE(QFile::setPermissions(tree.PathOf("Sub"), QFileDevice::ReadOther)); },
         {catalog, tree.Path()}, "could not be read (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(catalog));
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(whole) == whole.size());
        file.close();
        OpenUp(catalog);
        c.arrange();
        const QByteArray before = ReadAll(catalog);
        CCliRun run = Run(QStringList{"update", "--disk", "Disk 001"} + c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadAll(catalog), before);
        if (qstrcmp(c.what, "damaged catalog") != 0) {
            run = Run(QStringList{"verify", "--disk", "Disk 001"} + c.args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
        for (const char* folder : {"", "Sub", "Sub/Deeper"})
            OpenUp(tree.PathOf(folder));
    }
    // --accept-damaged goes on with what could be read.
    QFile file(catalog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(whole.left(whole.size() - 40)) > 0);
    file.close();
    const CCliRun run = Run({"update", "--accept-damaged", "--disk", "Disk 001", catalog, tree.Path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

// A disk scanned with hidden names, and one holding a "|" (stored as U+00A6), compare equal to
// an unchanged medium: nothing is removed or churned, and a search for "|" finds the name.
TEST_F(CliUpdateSafety, HiddenNamesAndBarsCompareEqual)
{
    const QByteArray before = ReadAll(catalog);
    const QStringList disk{"--disk", "Disk 001", catalog, tree.Path()};
    CCliRun run = Run(QStringList{"verify"} + disk);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(run.out, "0 added, 0 removed, 0 changed\n");
    run = Run(QStringList{"update"} + disk);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "0 added, 0 removed, 0 changed\n");
    EXPECT_EQ(ReadAll(catalog), before);

    // Asked for, hidden names are left out (or taken in) whatever the disk holds.
    run = Run(QStringList{"verify", "--no-hidden"} + disk);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "- .hidden\n0 added, 1 removed, 0 changed\n");
    EXPECT_EQ(Run(QStringList{"verify", "--hidden", "--no-hidden"} + disk).exitCode, 2);
    run = Run({"verify", "--hidden", "--disk", "Disk 002", catalog, other.Path()});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(other.AddFile(".dot", 1));
    EXPECT_EQ(Run({"verify", "--disk", "Disk 002", catalog, other.Path()}).exitCode, 0);
    EXPECT_EQ(Run({"verify", "--hidden", "--disk", "Disk 002", catalog, other.Path()}).out,
              "+ .dot\n1 added, 0 removed, 0 changed\n");

    for (const char* mode : {"text", "wildcard"}) {
        run = RunCli({"search", "--mode", mode, mode == QLatin1String("text") ? "e|n" : "pipe|*", catalog});
        EXPECT_EQ(run.exitCode, 0) << mode;
        EXPECT_TRUE(run.out.startsWith("Catalog1 / Disk 001 / pipe\xC2\xA6name.txt\t7\t")) << run.out.toStdString();
    }
}

// Three spellings of one catalog file (relative, absolute, through a symbolic link) written at
// once by scans and an update: every disk arrives, and the link stays a link.
TEST(CliCatalogLock, OneLockWhateverThePathSpelling)
{
    QTemporaryDir dir;
    CTempTree tree;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(tree.AddFile("f/" + QByteArray::number(i % 7) + "/file" + QByteArray::number(i), i));
    const QString catalog = dir.filePath("cat.xml");
    ASSERT_EQ(RunCli({"scan", "--disk-name", "Base", catalog, tree.Path()}).exitCode, 0);
    ASSERT_TRUE(QFile::link(catalog, dir.filePath("link.xml")));
    const QStringList spellings{"cat.xml", catalog, dir.filePath("link.xml")};
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int k = 0; k < spellings.size() + 1; ++k) {
            auto process = std::make_unique<QProcess>();
            process->setWorkingDirectory(dir.path());
            if (k < spellings.size())
                process->start(QStringLiteral(QUANDREL_CLI_PATH),
                               {"scan", "--disk-name", QStringLiteral("R%1 S%2").arg(round).arg(k), spellings[k],
                                tree.Path()});
            else
                process->start(QStringLiteral(QUANDREL_CLI_PATH),
                               {"update", "--disk", "Base", spellings[round % spellings.size()], tree.Path()});
            processes.push_back(std::move(process));
        }
        for (auto& process : processes) {
            ASSERT_TRUE(process->waitForFinished(60000));
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        }
    }
    EXPECT_EQ(DiskCount(catalog), 1 + kRounds * 3);
    EXPECT_TRUE(QFileInfo(dir.filePath("link.xml")).isSymLink());
    EXPECT_FALSE(QFile::exists(catalog + ".lock"));
}

// A command waiting for the lock ends at once on SIGINT or SIGTERM, with 130 or 143.
TEST(CliCatalogLock, StopSignalEndsTheWait)
{
    QTemporaryDir dir;
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a.txt", 1));
    const QString catalog = dir.filePath("cat.xml");
    ASSERT_EQ(RunCli({"scan", catalog, tree.Path()}).exitCode, 0);
    const QByteArray before = ReadAll(catalog);
    const int held = ::open(QFile::encodeName(catalog + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        for (const char* command : {"scan", "update"}) {
            SCOPED_TRACE(command);
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QUANDREL_CLI_LOCK_WAIT_MS", "60000");
            process.setProcessEnvironment(env);
            const QStringList args = qstrcmp(command, "scan") == 0
                                         ? QStringList{"scan", catalog, tree.Path()}
                                         : QStringList{"update", "--disk", "Disk 001", catalog, tree.Path()};
            process.start(QStringLiteral(QUANDREL_CLI_PATH), args);
            ASSERT_TRUE(process.waitForStarted());
#ifdef Q_OS_LINUX
            // A loaded machine may take long to reach the wait: signal only once it is caught.
            ASSERT_TRUE(WaitUntilCaught(process.processId(), signal));
#endif
            QThread::msleep(700);  // well inside the wait
            QElapsedTimer timer;
            timer.start();
            ::kill(static_cast<pid_t>(process.processId()), signal);
            ASSERT_TRUE(process.waitForFinished(10000));
            EXPECT_LT(timer.elapsed(), 3000);
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), status);
            EXPECT_EQ(ReadAll(catalog), before);
        }
    }
    ::unlink(QFile::encodeName(catalog + ".lock").constData());
    ::close(held);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory running short in scan, update and duplicates: a clear "Cannot allocate memory", the
// catalog file as it was, never an abort.
TEST(CliResources, OutOfMemoryIsAnErrorNotAnAbort)
{
    QTemporaryDir dir;
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a.txt", 1));
    const QString big = dir.filePath("big.xml");
    {
        // Every file twice: the duplicates take as much again as the records.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Quandrel version=\"0.1.0.0\">\r\n"
                   "    <Item>Catalog1|2|0|0|0</Item>\r\n    <Item>Disk 001|3|1|0|0</Item>\r\n");
        for (int i = 0; i < 400000; ++i) {
            const QByteArray line = "    <Item>a file of the catalog " + QByteArray::number(i / 2) + "|0|2|" +
                                    QByteArray::number(i / 2 + 1) + "|0</Item>\r\n";
            file.write(line);
        }
        file.write("</Quandrel>\r\n");
    }
    const QByteArray before = ReadAll(big);
    // The least address space (in steps of 8 MiB) in which the file loads and lists.
    const auto runWithLimit = [](const QStringList& args, rlim_t bytes) {
        return RunCli(args, {}, [bytes] {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        });
    };
    constexpr rlim_t kMiB = rlim_t(1) << 20;
    rlim_t works = 64 * kMiB;
    while (works < 8192 * kMiB && runWithLimit({"list", big}, works).exitCode != 0)
        works *= 2;
    ASSERT_LT(works, 8192 * kMiB);
    for (rlim_t fails = works / 2; works - fails > 8 * kMiB;) {
        const rlim_t middle = (works + fails) / 2;
        (runWithLimit({"list", big}, middle).exitCode == 0 ? works : fails) = middle;
    }
    const struct {
        QStringList args;
        int failure;
    } cases[] = {
        {{"duplicates", big}, 2},
        {{"scan", big, tree.Path()}, 1},
        {{"update", "--disk", "Disk 001", big, tree.Path()}, 1},
    };
    int failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        for (const rlim_t limit : {works, works + 4 * kMiB, works + 16 * kMiB}) {
            const CCliRun run = runWithLimit(c.args, limit);
            ASSERT_GE(run.exitCode, 0) << "ended by a signal";
            if (run.exitCode == c.failure) {
                ++failed;
                EXPECT_TRUE(run.err.contains("Cannot allocate memory")) << run.err.toStdString();
                EXPECT_FALSE(run.err.contains("terminate"));
                EXPECT_EQ(ReadAll(big), before);
            } else {
                EXPECT_LT(run.exitCode, 2) << run.err.toStdString();
            }
            if (ReadAll(big) != before) {  // a scan or update that fitted: the next one starts over
                QFile::remove(big);
                QFile file(big);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
            }
        }
    }
    EXPECT_GT(failed, 0) << "memory never ran short";
}
#endif

// Too few file descriptors never leave folders empty: at the least limit the commands accept a
// deep tree is recorded whole; below it they refuse to start.
TEST(CliResources, FewDescriptorsNeverLoseFolders)
{
    QTemporaryDir dir;
    CTempTree tree;
    QByteArray path;
    int files = 0;
    for (int level = 0; level < 45; ++level) {
        for (int k = 0; k < 8; ++k, ++files)
            ASSERT_TRUE(tree.AddFile(path + "f" + QByteArray::number(k), 1));
        ASSERT_TRUE(tree.AddFile(path + "side/x", 1));
        ++files;
        path += "d" + QByteArray::number(level) + "/";
    }
    const QString catalog = dir.filePath("c.xml");
    const auto withFiles = [](rlim_t count) {
        return [count] {
            const rlimit limit{count, count};
            setrlimit(RLIMIT_NOFILE, &limit);
        };
    };
    CCliRun run = RunCli({"scan", catalog, tree.Path()}, {}, withFiles(16));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Disk 001: %1 bytes, %1 files, 89 folders\n").arg(files).toUtf8());
    run = RunCli({"verify", "--disk", "Disk 001", catalog, tree.Path()}, {}, withFiles(16));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray before = ReadAll(catalog);
    for (const char* command : {"scan", "update"}) {
        run = RunCli(qstrcmp(command, "scan") == 0 ? QStringList{"scan", catalog, tree.Path()}
                                                  : QStringList{"update", "--disk", "Disk 001", catalog, tree.Path()},
                     {}, withFiles(15));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("a scan needs at least 16 open files; the limit is 15")) << run.err.toStdString();
        EXPECT_EQ(ReadAll(catalog), before);
    }
}

// A stop signal at any moment of a scan or an update: the exit status says it came, and the
// catalog file is the old one or the new one, whole. A signal during the final save lets the save
// finish: the file is new and the status still 130.
TEST(CliStopSignals, ASaveFinishesAndTheStatusSaysStopped)
{
    QTemporaryDir dir;
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a.txt", 1));
    const QString catalog = dir.filePath("cat.xml");
    constexpr int kFiles = 150000;
    {
        // Large enough that its load and save take a while.
        CItemList list;
        list.AddTail(TItem{QStringLiteral("Catalog1"), ITEM_CATALOG, 0, 0, 0});
        list.AddTail(TItem{QStringLiteral("Big"), ITEM_DISK, 1, 0, 0});
        for (int i = 0; i < kFiles; ++i)
            list.AddTail(TItem{QStringLiteral("file number %1 with a longer name.txt").arg(i), ITEM_FILE, 2, i, 0});
        ASSERT_TRUE(WriteCatalogFile(list, catalog));
    }
    const QByteArray original = ReadAll(catalog);
    // How long a whole run takes: the save is its last part.
    ASSERT_TRUE(QFile::copy(catalog, catalog + ".copy"));
    QElapsedTimer whole;
    whole.start();
    ASSERT_EQ(RunCli({"scan", "--disk-name", "Timing", catalog + ".copy", tree.Path()}).exitCode, 0);
    const qint64 runMs = whole.elapsed();
    // The delay is bisected between "stopped before the save" (low) and "ended before the
    // signal" (high): the first run's time only sets the start, so a machine whose load changes
    // meanwhile still finds the save.
    bool savedAndStopped = false;
    qint64 low = 0, high = 3 * runMs;
    for (int attempt = 0; attempt < 80 && !savedAndStopped; ++attempt) {
        if (high - low < 2) {  // the window moved: look around it again
            low = std::max<qint64>(0, low - runMs / 4);
            high += runMs / 4;
        }
        const qint64 delayMs = (low + high) / 2;
        QFile::remove(catalog);
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
        file.close();
        QProcess process;
        process.start(QStringLiteral(QUANDREL_CLI_PATH), {"scan", catalog, tree.Path()});
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(delayMs));  // QProcess starts it in about as long
        const bool running = process.state() == QProcess::Running;
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(30000));
        if (!running || (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)) {
            high = delayMs;  // it ended before the signal, or between the look and the signal
            continue;
        }
        if (process.exitStatus() != QProcess::NormalExit) {
            low = delayMs;  // before the program caught the signal
            continue;
        }
        EXPECT_EQ(process.exitCode(), 130) << delayMs;
        const QByteArray after = ReadAll(catalog);
        if (after == original) {
            low = delayMs;  // stopped before the save
            continue;
        }
        CItemList list;
        EXPECT_EQ(ReadCatalogBytes(list, after).outcome, ReadOutcome::Accepted);
        EXPECT_EQ(list.GetCount(), kFiles + 2 + 2);
        savedAndStopped = true;
    }
    EXPECT_TRUE(savedAndStopped) << "no signal came during a save";
}

// Bytes that would drive a terminal or reorder text: C0 and C1 controls (tab and line feed
// aside) and the bidirectional controls, in UTF-8.
[[maybe_unused]] bool HasForgingBytes(const QByteArray& out)
{
    const QString text = QString::fromUtf8(out);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0) || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

// One set of hostile names through every command and format that prints names: each shows as
// escapes, and every record stays on its one line.
TEST(CliOutputEscaping, HostileNamesCannotForgeOutput)
{
    const QStringList names{QStringLiteral("title\x1b]0;owned\x07.txt"), QStringLiteral("line\nforged: 0 added"),
                            QString::fromUtf16(u"rlo\u202etxt.exe"), QString::fromUtf16(u"iso\u2066x\u2069.txt"),
                            QString::fromUtf16(u"c1\u0085\u009b.txt"), QStringLiteral("tab\tcr\rdel\x7f.txt")};
    QTemporaryDir dir;
    CTempTree tree;
    const QString catalog = dir.filePath("c.xml");
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Catalog1"), ITEM_CATALOG, 0, 0, 0});
    for (const char* disk : {"Disk 001", "Disk 002"}) {
        list.AddTail(TItem{QString::fromLatin1(disk), ITEM_DISK, 1, 0, 0});
        for (const QString& name : names)
            list.AddTail(TItem{name, ITEM_FILE, 2, 100, 0});
    }
    ASSERT_TRUE(WriteCatalogFile(list, catalog));
    for (const QString& name : names)
        ASSERT_TRUE(tree.AddFile(QFile::encodeName(name), 1));

    const QList<QStringList> commands{
        {"list", catalog},
        {"list", "--format", "tsv", catalog},
        {"list", "--format", "json", catalog},
        {"search", "", catalog},
        {"search", "--format", "tsv", "", catalog},
        {"search", "--format", "json", "", catalog},
        {"duplicates", catalog},
        {"verify", "--disk", "Disk 001", catalog, tree.Path()},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const CCliRun run = RunCli(command);
        EXPECT_LE(run.exitCode, 1);
        EXPECT_FALSE(HasForgingBytes(run.out)) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("\nforged")) << "a name began a line";
        EXPECT_TRUE(run.out.contains("rlo\\u202etxt.exe")) << run.out.toStdString();
    }
}
#endif  // control characters in file names: POSIX only

// A catalog time at the end of the range, read west of UTC, is held there in JSON and TSV: it
// never wraps to 1601.
TEST(CliRecordTimes, TheEndOfTheRangeDoesNotWrap)
{
    QTemporaryDir dir;
    const QString catalog = dir.filePath("c.xml");
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Catalog1"), ITEM_CATALOG, 0, 0, std::numeric_limits<qint64>::max()});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, std::numeric_limits<qint64>::max()});
    list.AddTail(TItem{QStringLiteral("f"), ITEM_FILE, 2, 0, std::numeric_limits<qint64>::max()});
    ASSERT_TRUE(WriteCatalogFile(list, catalog));
    for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo", "UTC"}) {
        for (const char* format : {"json", "tsv"}) {
            const CCliRun run = RunCli({"list", "--format", format, catalog}, {{"TZ", zone}});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(run.out.contains("1601-")) << zone << run.out.toStdString();
            EXPECT_EQ(run.out.count("30828-09-1"), 3) << zone << run.out.toStdString();
        }
    }
}

}  // namespace
