#include "cli/commands.h"

#include "cli/cli_support.h"
#include "export/csv_export.h"
#include "export/html_export.h"
#include "model/catalog_file.h"
#include "model/disk_name.h"
#include "model/scanner.h"
#include "platform/textformat.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

const char* const kScanUsage =
    "usage: quandrel-cli scan [--catalog-name NAME] [--disk-name TEMPLATE] [--digits N] [--start N]\n"
    "                         CATALOG PATH\n"
    "\n"
    "Adds the folder PATH as a new disk to a catalog of the catalog file CATALOG and saves the file.\n"
    "CATALOG is loaded when it exists and made otherwise. The disk goes to the first catalog named\n"
    "NAME (default \"Catalog1\"), which is appended when there is none, after that catalog's last disk.\n"
    "Its name is TEMPLATE with \"[C]\" replaced by the counter N (default: one more than the number of\n"
    "disks the catalog holds) written with at least --digits digits (0 to 10, default 3); the default\n"
    "template is \"Disk [C]\". Names beginning with '.' are left out; symbolic links are recorded, not\n"
    "followed; the scan stays on PATH's file system. Prints the disk's name, its size in bytes and the\n"
    "numbers of files and folders recorded. CATALOG is replaced only when it was written whole.\n";

const char* const kMergeUsage =
    "usage: quandrel-cli merge --output OUT CATALOG...\n"
    "\n"
    "Loads the catalog files in order, each appended after the ones before, and writes all their\n"
    "catalogs into the catalog file OUT. Nothing is written when a file does not load.\n";

const char* const kExportUsage =
    "usage: quandrel-cli export --format csv|html --output OUT CATALOG...\n"
    "\n"
    "Loads the catalog files in order and exports the top-level folders of every disk: as\n"
    "semicolon-separated lines (csv, in the locale's encoding) or as an HTML table (html, UTF-8, titled\n"
    "with the file name of the last catalog file).\n";

const char* const kListUsage =
    "usage: quandrel-cli list CATALOG...\n"
    "\n"
    "Loads the catalog files in order and prints every record on one line: the name indented by two\n"
    "spaces per level, then, separated by tabs, its kind (catalog, disk, folder, file), its size in\n"
    "bytes and its date.\n";

namespace {

// Parses the command's arguments; prints the usage on --help (returns EXIT_CLI_OK) or on an error
// (EXIT_CLI_USAGE). -1 when the command goes on.
int ParseArguments(CCommandLine& commandLine, const QStringList& args, const char* usage)
{
    if (WantsHelp(args)) {
        std::fputs(usage, stdout);
        return EXIT_CLI_OK;
    }
    QString error;
    if (!commandLine.Parse(args, &error))
        return UsageError(error, usage);
    return -1;
}

bool IsInteger(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

bool SaveCatalog(const CItemList& list, const QString& path)
{
    QString error;
    if (WriteCatalogFile(list, path, &error))
        return true;
    PrintError(QStringLiteral("cannot write %1: %2").arg(path, error));
    return false;
}

QString KindName(qint32 kind)
{
    switch (kind) {
    case ITEM_FILE:
        return QStringLiteral("file");
    case ITEM_FOLDER:
        return QStringLiteral("folder");
    case ITEM_CATALOG:
        return QStringLiteral("catalog");
    case ITEM_DISK:
        return QStringLiteral("disk");
    default:
        return QString::number(kind);
    }
}

}  // namespace

int RunScanCommand(const QStringList& args)
{
    CCommandLine commandLine({"catalog-name", "disk-name", "digits", "start"}, {});
    if (const int status = ParseArguments(commandLine, args, kScanUsage); status >= 0)
        return status;
    if (commandLine.Positional().size() != 2)
        return UsageError(QStringLiteral("scan needs CATALOG and PATH"), kScanUsage);
    const QString catalogFile = commandLine.Positional()[0];
    const QString path = commandLine.Positional()[1];
    const QString catalogName = commandLine.Value("catalog-name", QStringLiteral("Catalog1"));
    const QString diskTemplate = commandLine.Value("disk-name", QStringLiteral("Disk [C]"));
    bool digitsOk = false;
    const int digits = commandLine.Value("digits", QStringLiteral("3")).toInt(&digitsOk);
    if (!digitsOk || digits < 0 || digits > 10)
        return UsageError(QStringLiteral("--digits takes a number from 0 to 10"), kScanUsage);
    if (commandLine.Has("start") && !IsInteger(commandLine.Value("start")))
        return UsageError(QStringLiteral("--start takes a whole number"), kScanUsage);
    // A mistyped path would otherwise add an empty disk.
    if (!QFileInfo(path).isDir()) {
        PrintError(QStringLiteral("%1: not a folder").arg(path));
        return EXIT_CLI_FAILURE;
    }

    CItemList list;
    if (QFileInfo::exists(catalogFile) && !LoadCatalogFiles(list, {catalogFile}))
        return EXIT_CLI_FAILURE;

    POSITION catalog = nullptr;
    for (POSITION pos = list.GetHeadPosition(); pos && !catalog; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        if (item.level == 0 && item.name == catalogName)
            catalog = pos;
    }
    if (!catalog)
        catalog = list.AddTail(NewCatalogItem(catalogName));
    int disks = 0;
    ForEachDirectChild(list, catalog, [&disks](POSITION, const TItem&) { ++disks; });
    const QString start = commandLine.Value("start", QString::number(disks + 1));

    TItem disk = NewDiskItem(MakeDiskName(diskTemplate, digits, start).name);
    const POSITION diskPosition = list.InsertAfter(FindCatalogRunEnd(list, catalog), disk);

    CScanHooks hooks;
    hooks.onError = [] { PrintError(QString::fromUtf8(kScanErrorText)); };
    const ScanResult scan = ScanFolder(list, path, 2, true, diskPosition, hooks);
    disk.size = scan.total;
    list.SetAt(diskPosition, disk);
    TItem catalogRecord = list.GetAt(catalog);
    catalogRecord.size += scan.total;
    list.SetAt(catalog, catalogRecord);

    qint64 files = 0;
    qint64 folders = 0;
    if (scan.last != diskPosition) {
        for (POSITION pos = list.Next(diskPosition); pos; pos = list.Next(pos)) {
            const qint32 kind = list.GetAt(pos).kind;
            files += kind == ITEM_FILE;
            folders += kind == ITEM_FOLDER;
            if (pos == scan.last)
                break;
        }
    }
    if (!SaveCatalog(list, catalogFile))
        return EXIT_CLI_FAILURE;
    PrintLine(QStringLiteral("%1: %2 bytes, %3 files, %4 folders")
                  .arg(disk.name, QString::number(disk.size), QString::number(files), QString::number(folders)));
    return EXIT_CLI_OK;
}

int RunMergeCommand(const QStringList& args)
{
    CCommandLine commandLine({"output"}, {});
    if (const int status = ParseArguments(commandLine, args, kMergeUsage); status >= 0)
        return status;
    if (!commandLine.Has("output"))
        return UsageError(QStringLiteral("merge needs --output OUT"), kMergeUsage);
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("merge needs at least one CATALOG"), kMergeUsage);
    CItemList list;
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_CLI_FAILURE;
    return SaveCatalog(list, commandLine.Value("output")) ? EXIT_CLI_OK : EXIT_CLI_FAILURE;
}

int RunExportCommand(const QStringList& args)
{
    CCommandLine commandLine({"format", "output"}, {});
    if (const int status = ParseArguments(commandLine, args, kExportUsage); status >= 0)
        return status;
    const QString format = commandLine.Value("format");
    if (format != QLatin1String("csv") && format != QLatin1String("html"))
        return UsageError(QStringLiteral("export needs --format csv or --format html"), kExportUsage);
    if (!commandLine.Has("output"))
        return UsageError(QStringLiteral("export needs --output OUT"), kExportUsage);
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("export needs at least one CATALOG"), kExportUsage);
    CItemList list;
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_CLI_FAILURE;

    const QString output = commandLine.Value("output");
    QString error;
    if (format == QLatin1String("csv")) {
        if (ExportCsv(list, output, 2, ITEM_FOLDER, &error))
            return EXIT_CLI_OK;
        PrintError(QStringLiteral("Failed to export data to CSV file fromat!"));
    } else {
        const QString title = ExtractFileName(commandLine.Positional().constLast());
        if (ExportHtml(list, output, 2, ITEM_FOLDER, title, &error))
            return EXIT_CLI_OK;
        PrintError(QStringLiteral("Failed to export data to HTML file fromat!"));
    }
    PrintError(QStringLiteral("cannot write %1: %2").arg(output, error));
    return EXIT_CLI_FAILURE;
}

int RunListCommand(const QStringList& args)
{
    CCommandLine commandLine({}, {});
    if (const int status = ParseArguments(commandLine, args, kListUsage); status >= 0)
        return status;
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("list needs at least one CATALOG"), kListUsage);
    CItemList list;
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_CLI_FAILURE;
    QByteArray out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        // Levels come from the file; keep a hand-edited one from indenting without end.
        const int indent = 2 * std::clamp(item.level, 0, 100);
        out += QByteArray(indent, ' ') + item.name.toUtf8() + '\t' + KindName(item.kind).toUtf8() + '\t' +
               QByteArray::number(item.size) + '\t' + FormatRecordTime(item.kind, item.time).toUtf8() + '\n';
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return EXIT_CLI_OK;
}
