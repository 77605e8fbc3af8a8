/*
 * Carries out verify and update, which share PrepareDiskCheck. It parses the arguments, loads the
 * catalog file, finds the one disk named by --disk, scans PATH and compares the scan with that
 * disk, filling a CDiskCheck. Verify prints the differences and the summary, and maps the
 * comparison to 0 or 1. Update holds a CCatalogLock from the load to the save and catches stop
 * signals. It replaces the disk's records with the scan and writes the file only when something
 * differs. The two commands report failure differently: verify with 2, update with
 * EXIT_CLI_FAILURE or a signal status.
 */
#include "cli/verify_command.h"

#include "cli/cli_support.h"
#include "model/catalog_file.h"
#include "model/disk_compare.h"
#include "model/scanner.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>
#include <new>

// Defined outside the anonymous namespace because the header declares it extern.
const char* const kVerifyUsage =
    "usage: quandrel-cli verify --disk NAME [--catalog-name NAME] [--hidden|--no-hidden] CATALOG PATH\n"
    "\n"
    "Scans the folder PATH and compares it with the disk NAME of the catalog file CATALOG (in the\n"
    "first catalog named --catalog-name, or in any catalog when that is not given and only one holds\n"
    "such a disk), by the path of each entry below the disk. Prints one line per difference and then\n"
    "the summary:\n"
    "  + path          only on the medium (an added folder stands for everything in it)\n"
    "  - path          only in the catalog\n"
    "  ~ path (...)    on both, with another size, date or kind (a folder: another date)\n"
    "Folder paths end with '/'. The catalog file is not changed.\n"
    "Names beginning with '.' are scanned with --hidden, left out with --no-hidden, and without\n"
    "either scanned when the disk already holds such a name. A \"|\" in a name compares equal to the\n"
    "U+00A6 the catalog file stores in its place.\n"
    "Exit status: 0 when the medium matches the disk, 1 when it differs, 2 for a usage error, a\n"
    "catalog file that does not load, a disk that cannot be found, a PATH that cannot be read, or a\n"
    "scan that could not read every folder below PATH (or ran out of memory).\n";

const char* const kUpdateUsage =
    "usage: quandrel-cli update --disk NAME [--catalog-name NAME] [--hidden|--no-hidden] [--accept-damaged]\n"
    "                           CATALOG PATH\n"
    "\n"
    "Scans the folder PATH, compares it with the disk NAME of the catalog file CATALOG as verify does,\n"
    "and replaces the disk's contents with the scan: the disk keeps its name, place and date, and the\n"
    "sizes of the disk and its catalog are corrected. Prints the summary. CATALOG is written (only\n"
    "when something differs) to a temporary file renamed over it, so a failed write leaves it whole.\n"
    "--hidden and --no-hidden work as for verify. Nothing is written when PATH cannot be read, when\n"
    "any folder below it cannot be read or memory runs out (the disk would lose records), or when\n"
    "CATALOG is damaged (only part of its records could be read) unless --accept-damaged is given.\n"
    "CATALOG is locked from its load to its save, as by scan. SIGINT or SIGTERM during the scan\n"
    "leaves CATALOG as it was; during the save, the save finishes first. Either way the exit status\n"
    "is 130 for SIGINT and 143 for SIGTERM.\n"
    "Exit status: 0 on success, 1 when the work failed (a catalog file that does not load or is\n"
    "damaged, a disk that cannot be found, a PATH or a folder below it that cannot be read, a failed\n"
    "write), 2 for a usage error.\n";

namespace {

constexpr int EXIT_VERIFY_MATCHES = 0;
constexpr int EXIT_VERIFY_DIFFERS = 1;
constexpr int EXIT_VERIFY_TROUBLE = 2;  // 1 is taken by "differs"

// What verify and update share: the arguments, the catalog file, the disk and the scan.
struct CDiskCheck {
    // For update this becomes the resolved path, used for the lock, the load and the write alike.
    QString catalogFile;
    CItemList list;
    // Both positions point into `list` and are set by FindDiskByName; they are valid only while
    // `list` is not changed.
    POSITION catalog = nullptr;
    POSITION disk = nullptr;
    CItemList scanned;
    // The scan's total size; update compares it with the disk's stored size to decide whether
    // anything must be written.
    qint64 total = 0;
    TDiskComparison comparison;
};

// Parses, loads, finds the disk, scans and compares. Returns -1 when all went well, otherwise the
// exit status: `usage` for a usage error (after the usage), `failure` for anything else.
int PrepareDiskCheck(const QStringList& args, const char* command, const char* usage, int failure,
                     CDiskCheck& check, CCatalogLock* lock)
{
    QStringList flags{"hidden", "no-hidden"};
    // The lock is passed only by update, so only update offers --accept-damaged.
    if (lock)
        flags << QStringLiteral("accept-damaged");
    CCommandLine commandLine({"disk", "catalog-name"}, flags);
    if (const int status = ParseArguments(commandLine, args, usage); status >= 0)
        return status;
    if (!commandLine.Has("disk"))
        return UsageError(QStringLiteral("%1 needs --disk NAME").arg(QLatin1String(command)), usage);
    // Exactly two words must remain: CATALOG first, then PATH.
    if (commandLine.Positional().size() != 2)
        return UsageError(QStringLiteral("%1 needs CATALOG and PATH").arg(QLatin1String(command)), usage);
    if (commandLine.Has("hidden") && commandLine.Has("no-hidden"))
        return UsageError(QStringLiteral("--hidden and --no-hidden exclude each other"), usage);
    check.catalogFile = commandLine.Positional()[0];
    const QString path = commandLine.Positional()[1];
    const QString diskName = commandLine.Value("disk");
    const QString catalogName = commandLine.Value("catalog-name");
    // Checked before loading or locking, so a process short of file handles fails before it does
    // any work.
    if (!EnoughOpenFilesToScan())
        return failure;
    // Verify never writes, so it loads a damaged catalog with a warning; update switches to Refuse
    // below unless --accept-damaged is given.
    EDamagedInput damaged = EDamagedInput::Warn;
    if (lock) {
        // Written back whole or not at all: the lock is held from the load to the save.
        CatchStopSignals();
        check.catalogFile = ResolveCatalogPath(check.catalogFile);
        if (!AcquireCatalogLock(*lock, check.catalogFile))
            return FailureStatus();
        if (!commandLine.Has("accept-damaged"))
            damaged = EDamagedInput::Refuse;
    }
    if (!LoadCatalogFiles(check.list, {check.catalogFile}, damaged))
        return failure;
    // The count of matching disks decides the case: 0 is an error naming where it looked, 1 goes
    // on, and 2 or more asks for --catalog-name.
    const int found = FindDiskByName(check.list, catalogName, diskName, check.catalog, check.disk);
    if (found == 0) {
        PrintError(catalogName.isEmpty()
                       ? QStringLiteral("no disk \"%1\" in %2").arg(diskName, check.catalogFile)
                       : QStringLiteral("no disk \"%1\" in the catalog \"%2\" of %3")
                             .arg(diskName, catalogName, check.catalogFile));
        return failure;
    }
    if (found > 1) {
        PrintError(QStringLiteral("%1 disks are named \"%2\"; choose one with --catalog-name")
                       .arg(found)
                       .arg(diskName));
        return failure;
    }

    CScanHooks hooks;
    // --hidden forces hidden names in and --no-hidden keeps them out. With neither flag, they are
    // scanned only when the catalog's disk already holds such a name.
    hooks.hidden = commandLine.Has("hidden") ||
                   (!commandLine.Has("no-hidden") && DiskHoldsHiddenNames(check.list, check.disk));
    // Only update gets a stop flag, so a signal can cut its scan short; verify's scan runs to the
    // end.
    if (lock)
        hooks.stop = StopFlag();
    const ScanResult scan = ScanFolder(check.scanned, path, 2, true, nullptr, hooks);
    if (scan.unreadable) {
        PrintError(QStringLiteral("The folder cannot be read:\n%1\n%2").arg(path, scan.reason));
        return failure;
    }
    // StopExitStatus is checked as well, for a signal that came after the scan had finished.
    if (scan.stopped || StopExitStatus()) {
        PrintError(QStringLiteral("Scan stopped."));
        return FailureStatus();
    }
    if (scan.errors) {
        // The scan misses records: compared or written, the disk would lose them.
        check.scanned.RemoveAll();
        ReportScanErrors(scan);
        return failure;
    }
    // Copied only after the scan is known to be whole, so update never sizes the disk from a
    // partial scan.
    check.total = scan.total;
    check.comparison = CompareDisk(check.list, check.disk, check.scanned);
    // -1 cannot be an exit status, so callers tell "go on" from any returned status by its sign.
    return -1;
}

}  // namespace

namespace {
// Declared here so RunVerifyCommand can call it; the definition comes later in another anonymous
// namespace.
int VerifyDisk(const QStringList& args);
}  // namespace

int RunVerifyCommand(const QStringList& args)
{
    // A bad_alloc from the load, scan, compare or printing turns into status 2 instead of ending
    // the process.
    try {
        return VerifyDisk(args);
    } catch (const std::bad_alloc&) {
        // The report is a fixed literal through fputs, so printing it builds no QString after
        // memory has run out.
        std::fputs("quandrel-cli: Cannot allocate memory\n", stderr);
        return EXIT_VERIFY_TROUBLE;  // 1 says "differs"
    }
}

int RunUpdateCommand(const QStringList& args)
{
    CDiskCheck check;
    // Passing this lock makes PrepareDiskCheck lock the file, refuse damaged input and watch for
    // stop signals.
    CCatalogLock lock;
    if (const int status = PrepareDiskCheck(args, "update", kUpdateUsage, EXIT_CLI_FAILURE, check, &lock);
        status >= 0)
        return status;
    // Nothing to write when the medium matches and the sizes already add up.
    if (!check.comparison.Matches() || check.list.GetAt(check.disk).size != check.total) {
        // The disk keeps its own record while its contents are replaced by `scanned` and the sizes
        // of the disk and its catalog are set from the total.
        ReplaceDiskRun(check.list, check.catalog, check.disk, check.scanned, check.total);
        QString error;
        if (!WriteCatalogFile(check.list, check.catalogFile, &error)) {
            PrintError(QStringLiteral("cannot write %1: %2").arg(check.catalogFile, error));
            // FailureStatus gives the status here, as it does for a failed lock.
            return FailureStatus();
        }
    }
    // The summary is printed whether or not anything was written. The status then comes from
    // StopExitStatus, so a signal caught during the save still yields its signal status.
    PrintLine(FormatComparisonSummary(check.comparison));
    // A stop that came during the save let it finish: the file is the new one, whole.
    return StopExitStatus();
}

namespace {

// Has no lock, so the catalog file is only read and the stop hooks are not set.
int VerifyDisk(const QStringList& args)
{
    CDiskCheck check;
    if (const int status = PrepareDiskCheck(args, "verify", kVerifyUsage, EXIT_VERIFY_TROUBLE, check, nullptr);
        status >= 0)
        return status;
    // Difference lines are gathered in a buffer and written out each time it reaches 64 KiB (1 <<
    // 16 = 65536 bytes), so a disk with very many differences does not hold all its lines in
    // memory.
    QByteArray out;
    for (const TDiskDifference& difference : check.comparison.differences) {
        // Each line is escaped before encoding, so a name with a control character still takes
        // exactly one output line.
        out += EscapeControlCharacters(FormatDifference(difference)).toUtf8() + '\n';
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
    }
    // Writes what is left after the last flush, which may be nothing.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    PrintLine(FormatComparisonSummary(check.comparison));
    // Matches() alone decides: any difference at all gives 1.
    return check.comparison.Matches() ? EXIT_VERIFY_MATCHES : EXIT_VERIFY_DIFFERS;
}

}  // namespace
