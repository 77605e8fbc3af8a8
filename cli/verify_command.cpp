#include "cli/verify_command.h"

#include "cli/cli_support.h"
#include "model/catalog_file.h"
#include "model/disk_compare.h"
#include "model/scanner.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>

const char* const kVerifyUsage =
    "usage: quandrel-cli verify --disk NAME [--catalog-name NAME] CATALOG PATH\n"
    "\n"
    "Scans the folder PATH and compares it with the disk NAME of the catalog file CATALOG (in the\n"
    "first catalog named --catalog-name, or in any catalog when that is not given and only one holds\n"
    "such a disk), by the path of each entry below the disk. Prints one line per difference and then\n"
    "the summary:\n"
    "  + path          only on the medium (an added folder stands for everything in it)\n"
    "  - path          only in the catalog\n"
    "  ~ path (...)    on both, with another size, date or kind (a folder: another date)\n"
    "Folder paths end with '/'. The catalog file is not changed.\n"
    "Exit status: 0 when the medium matches the disk, 1 when it differs, 2 for a usage error, a\n"
    "catalog file that does not load, a disk that cannot be found, or a PATH that is not a folder.\n";

const char* const kUpdateUsage =
    "usage: quandrel-cli update --disk NAME [--catalog-name NAME] CATALOG PATH\n"
    "\n"
    "Scans the folder PATH, compares it with the disk NAME of the catalog file CATALOG as verify does,\n"
    "and replaces the disk's contents with the scan: the disk keeps its name, place and date, and the\n"
    "sizes of the disk and its catalog are corrected. Prints the summary. CATALOG is written (only\n"
    "when something differs) to a temporary file renamed over it, so a failed write leaves it whole.\n"
    "Exit status: 0 on success, 1 when the work failed (a catalog file that does not load, a disk that\n"
    "cannot be found, a PATH that is not a folder, a failed write), 2 for a usage error.\n";

namespace {

constexpr int EXIT_VERIFY_MATCHES = 0;
constexpr int EXIT_VERIFY_DIFFERS = 1;
constexpr int EXIT_VERIFY_TROUBLE = 2;  // 1 is taken by "differs"

// What verify and update share: the arguments, the catalog file, the disk and the scan.
struct CDiskCheck {
    QString catalogFile;
    CItemList list;
    POSITION catalog = nullptr;
    POSITION disk = nullptr;
    CItemList scanned;
    qint64 total = 0;
    TDiskComparison comparison;
};

// Parses, loads, finds the disk, scans and compares. Returns -1 when all went well, otherwise the
// exit status: `usage` for a usage error (after the usage), `failure` for anything else.
int PrepareDiskCheck(const QStringList& args, const char* command, const char* usage, int failure,
                     CDiskCheck& check)
{
    CCommandLine commandLine({"disk", "catalog-name"}, {});
    if (const int status = ParseArguments(commandLine, args, usage); status >= 0)
        return status;
    if (!commandLine.Has("disk"))
        return UsageError(QStringLiteral("%1 needs --disk NAME").arg(QLatin1String(command)), usage);
    if (commandLine.Positional().size() != 2)
        return UsageError(QStringLiteral("%1 needs CATALOG and PATH").arg(QLatin1String(command)), usage);
    check.catalogFile = commandLine.Positional()[0];
    const QString path = commandLine.Positional()[1];
    const QString diskName = commandLine.Value("disk");
    const QString catalogName = commandLine.Value("catalog-name");
    if (!QFileInfo(path).isDir()) {
        PrintError(QStringLiteral("%1: not a folder").arg(path));
        return failure;
    }
    if (!LoadCatalogFiles(check.list, {check.catalogFile}))
        return failure;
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
    hooks.onError = [] { PrintError(QString::fromUtf8(kScanErrorText)); };
    check.total = ScanFolder(check.scanned, path, 2, true, nullptr, hooks).total;
    check.comparison = CompareDisk(check.list, check.disk, check.scanned);
    return -1;
}

}  // namespace

int RunVerifyCommand(const QStringList& args)
{
    CDiskCheck check;
    if (const int status = PrepareDiskCheck(args, "verify", kVerifyUsage, EXIT_VERIFY_TROUBLE, check); status >= 0)
        return status;
    QByteArray out;
    for (const TDiskDifference& difference : check.comparison.differences) {
        out += FormatDifference(difference).toUtf8() + '\n';
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    PrintLine(FormatComparisonSummary(check.comparison));
    return check.comparison.Matches() ? EXIT_VERIFY_MATCHES : EXIT_VERIFY_DIFFERS;
}

int RunUpdateCommand(const QStringList& args)
{
    CDiskCheck check;
    if (const int status = PrepareDiskCheck(args, "update", kUpdateUsage, EXIT_CLI_FAILURE, check); status >= 0)
        return status;
    // Nothing to write when the medium matches and the sizes already add up.
    if (!check.comparison.Matches() || check.list.GetAt(check.disk).size != check.total) {
        ReplaceDiskRun(check.list, check.catalog, check.disk, check.scanned, check.total);
        QString error;
        if (!WriteCatalogFile(check.list, check.catalogFile, &error)) {
            PrintError(QStringLiteral("cannot write %1: %2").arg(check.catalogFile, error));
            return EXIT_CLI_FAILURE;
        }
    }
    PrintLine(FormatComparisonSummary(check.comparison));
    return EXIT_CLI_OK;
}
