/*
 * The four quandrel-cli commands scan, merge, export and list, each a Run function that takes the
 * command's arguments and returns its exit status. Each one parses through ParseArguments and
 * CCommandLine, checks its own option values before touching any file, and loads catalog files
 * through LoadCatalogFiles. Scan and merge write a catalog file: they catch stop signals, take the
 * catalog lock before loading, and return StopExitStatus after the save. A signal during the save
 * therefore gives 130 or 143 while the new file is still written whole. The usage texts are
 * printed as help, and UsageError reads the command name for its hint from them.
 */
#include "cli/commands.h"

#include "cli/cli_support.h"
#include "cli/record_output.h"
#include "export/csv_export.h"
#include "export/html_export.h"
#include "export/site_export.h"
#include "model/catalog_file.h"
#include "model/disk_name.h"
#include "model/scanner.h"
#include "model/record_text.h"
#include "model/totals.h"
#include "platform/volume_label.h"
#include "platform/textformat.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The first line must begin with "usage: quandrel-cli " followed by the command word, since
// UsageError takes the command name for its hint from there.
const char* const kScanUsage =
    "usage: quandrel-cli scan [--catalog-name NAME] [--disk-name TEMPLATE] [--digits N] [--start N]\n"
    "                         [--hidden] [--threads 1|2] [--accept-damaged] CATALOG PATH\n"
    "\n"
    "Adds the folder PATH as a new disk to a catalog of the catalog file CATALOG and saves the file.\n"
    "CATALOG is loaded when it exists and made otherwise. The disk goes to the first catalog named\n"
    "NAME (default \"Catalog1\"), which is appended when there is none, after that catalog's last disk.\n"
    "Its name is TEMPLATE with \"[C]\" replaced by the counter N written with at least --digits digits\n"
    "(0 to 10, default 3) and \"[L]\" by the label of the volume that holds PATH; the default template\n"
    "is \"Disk [C]\". N defaults to one more than the highest counter among the catalog's disk names\n"
    "that fit the template, or 1. Names beginning with '.' are left out unless --hidden is given;\n"
    "symbolic links are recorded, not followed; the scan stays on PATH's file system. Prints the disk's\n"
    "name, its size in bytes and the numbers of files and folders recorded. CATALOG is replaced only\n"
    "when it was written whole, and not at all when a folder below PATH cannot be read or memory runs\n"
    "out (the disk would miss records). SIGINT or SIGTERM stops the scan and leaves CATALOG as it was;\n"
    "one that comes during the save lets it finish. Either way the exit status is 130 for SIGINT and\n"
    "143 for SIGTERM. Sizes add up to at most 9223372036854775807 bytes, the most a catalog file\n"
    "stores; a total held there is warned about. The counter goes on past 2147483647 and never wraps.\n"
    "A scan needs a limit of at least 16 open files (ulimit -n).\n"
    "--threads 1 or 2 sets how many threads scan; by default two, but one on a rotating or optical\n"
    "disk (a virtual machine's disks count as not rotating) or a machine with one core.\n"
    "CATALOG is locked from its load to its save: another command writing it, by whatever path (a\n"
    "symbolic link, a relative or an absolute one), waits up to 30 s, or until SIGINT or SIGTERM.\n"
    "A symbolic link CATALOG stays a link: the file it leads to is written.\n"
    "A damaged CATALOG (only part of its records could be read) is refused unless --accept-damaged\n"
    "is given, which saves the records that could be read.\n";

const char* const kMergeUsage =
    "usage: quandrel-cli merge [--accept-damaged] --output OUT CATALOG...\n"
    "\n"
    "Loads the catalog files in order, each appended after the ones before, and writes all their\n"
    "catalogs into the catalog file OUT. Nothing is written when a file does not load, or when one\n"
    "is damaged (only part of its records could be read) unless --accept-damaged is given. OUT is\n"
    "locked as scan locks its CATALOG. SIGINT or SIGTERM leaves OUT as it was, or lets a save that has\n"
    "begun finish; either way the exit status is 130 for SIGINT and 143 for SIGTERM.\n";

const char* const kExportUsage =
    "usage: quandrel-cli export --format csv|html [--level N|all] [--kind folder|file|any] --output OUT\n"
    "                           CATALOG...\n"
    "       quandrel-cli export --format site --output OUT CATALOG...\n"
    "\n"
    "Loads the catalog files in order and exports the top-level folders of every disk: as\n"
    "semicolon-separated lines (csv, in the locale's encoding, UTF-8 in the C locale; a character the\n"
    "encoding cannot hold as \"?\") or as an HTML table (html, UTF-8, titled with the file name of\n"
    "the last catalog file).\n"
    "  --level N|all  the deepest level exported: 2 (the default) is a disk's root, 3 one folder\n"
    "                 down, and so on; all exports every level\n"
    "  --kind KIND    folder (the default), file or any\n"
    "--format site writes every record as one browsable HTML page (a tree of catalogs, disks and\n"
    "folders with a search box) that opens in any current browser without other files.\n";

const char* const kListUsage =
    "usage: quandrel-cli list [--format text|tsv|json] CATALOG...\n"
    "\n"
    "Loads the catalog files in order and prints every record on one line: the name indented by two\n"
    "spaces per level, then, separated by tabs, its kind (catalog, disk, folder, file), its size in\n"
    "bytes and its date. Control characters in names are shown as escapes (\\n, \\t, \\x1b, ...),\n"
    "bidirectional controls as \\u202e and so on, and a backslash as \\\\.\n"
    "  --format tsv   tab-separated columns catalog, disk, path, name, kind, size and time (ISO 8601\n"
    "                 UTC) under a header line; names escaped as in the text lines\n"
    "  --format json  one JSON object per line with the same fields\n";

namespace {

// Any text that converts to a qint64 passes, a negative one included.
bool IsInteger(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Scan and merge write what they read: a damaged input is refused unless --accept-damaged.
EDamagedInput DamagedInputPolicy(const CCommandLine& commandLine)
{
    // Used by scan and merge only; export and list load with the default, a warning, and go on.
    return commandLine.Has("accept-damaged") ? EDamagedInput::Warn : EDamagedInput::Refuse;
}

bool SaveCatalog(const CItemList& list, const QString& path)
{
    QString error;
    // The writer's own error text follows the path in the message.
    if (WriteCatalogFile(list, path, &error))
        return true;
    PrintError(QStringLiteral("cannot write %1: %2").arg(path, error));
    return false;
}

}  // namespace

// The order of steps keeps CATALOG untouched on every failure: options are checked, then the
// open-file limit, then signals are caught, the lock is taken, the file is loaded, the disk is
// scanned, and only then is the file saved.
int RunScanCommand(const QStringList& args)
{
    // Five options take a value and two are flags; anything else is a usage error.
    CCommandLine commandLine({"catalog-name", "disk-name", "digits", "start", "threads"},
                             {"hidden", "accept-damaged"});
    if (const int status = ParseArguments(commandLine, args, kScanUsage); status >= 0)
        return status;
    if (commandLine.Positional().size() != 2)
        return UsageError(QStringLiteral("scan needs CATALOG and PATH"), kScanUsage);
    // Resolved once, so the lock, the load and the save all use the same path.
    const QString catalogFile = ResolveCatalogPath(commandLine.Positional()[0]);
    const QString path = commandLine.Positional()[1];
    const QString catalogName = commandLine.Value("catalog-name", QStringLiteral("Catalog1"));
    if (catalogName.isEmpty())
        return UsageError(QStringLiteral("--catalog-name takes a name that is not empty"), kScanUsage);
    const QString diskTemplate = commandLine.Value("disk-name", QStringLiteral("Disk [C]"));
    bool digitsOk = false;
    // --digits defaults to 3; toInt fails on text such as "3a", and only 0 to 10 is accepted.
    const int digits = commandLine.Value("digits", QStringLiteral("3")).toInt(&digitsOk);
    if (!digitsOk || digits < 0 || digits > 10)
        return UsageError(QStringLiteral("--digits takes a number from 0 to 10"), kScanUsage);
    if (commandLine.Has("start") && !IsInteger(commandLine.Value("start")))
        return UsageError(QStringLiteral("--start takes a whole number"), kScanUsage);
    // "0" is the internal default, which leaves the thread count to the scanner. It is refused
    // when it is given explicitly, so a user can pass only 1 or 2.
    const QString threads = commandLine.Value("threads", QStringLiteral("0"));
    if (threads != QLatin1String("0") && threads != QLatin1String("1") && threads != QLatin1String("2"))
        return UsageError(QStringLiteral("--threads takes 1 or 2"), kScanUsage);
    if (commandLine.Has("threads") && threads == QLatin1String("0"))
        return UsageError(QStringLiteral("--threads takes 1 or 2"), kScanUsage);
    // Checked before signals are caught or the lock is taken, so a refused scan changes nothing.
    if (!EnoughOpenFilesToScan())
        return EXIT_CLI_FAILURE;
    // Signals are caught before the lock is taken, so a Ctrl+C during the wait for the lock ends
    // the wait.
    CatchStopSignals();

    CCatalogLock lock;
    // A stop during the wait gives 130 or 143 through FailureStatus; any other failure to lock
    // gives 1.
    if (!AcquireCatalogLock(lock, catalogFile))
        return FailureStatus();
    CItemList list;
    // A CATALOG that does not exist yet starts as an empty list; a damaged one is refused unless
    // --accept-damaged is given.
    if (QFileInfo::exists(catalogFile) && !LoadCatalogFiles(list, {catalogFile}, DamagedInputPolicy(commandLine)))
        return EXIT_CLI_FAILURE;

    POSITION catalog = nullptr;
    // The first level-0 record with the name is taken; a later catalog with the same name is never
    // used.
    for (POSITION pos = list.GetHeadPosition(); pos && !catalog; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        if (item.level == 0 && item.name == catalogName)
            catalog = pos;
    }
    if (!catalog)
        catalog = list.AddTail(NewCatalogItem(catalogName));
    QStringList diskNames;
    // Only the catalog's direct children, its disks, feed the counter.
    ForEachDirectChild(list, catalog, [&diskNames](POSITION, const TItem& item) { diskNames.append(item.name); });
    // An explicit --start wins; otherwise NextDiskCounter works out the next counter from the
    // existing disk names that fit the template.
    const QString start =
        commandLine.Value("start", QString::number(NextDiskCounter(diskTemplate, digits, diskNames)));
    // The volume label is looked up only when the template uses "[L]".
    const QString label =
        diskTemplate.contains(QLatin1String("[L]")) ? VolumeLabelOfPath(path) : QString();

    TItem disk = NewDiskItem(MakeDiskName(diskTemplate, digits, start, label).name);
    // The disk goes after the last record of the catalog's run, which is after its last disk and
    // that disk's contents, and before any following catalog.
    const POSITION diskPosition = list.InsertAfter(FindCatalogRunEnd(list, catalog), disk);

    CScanHooks hooks;
    hooks.stop = StopFlag();
    hooks.hidden = commandLine.Has("hidden");
    hooks.threads = threads.toInt();
    // The tree's records are inserted after the disk record, from level 2, the disk's root; the
    // scanner checks hooks.stop between entries.
    const ScanResult scan = ScanFolder(list, path, 2, true, diskPosition, hooks);
    // A mistyped path would otherwise add an empty disk.
    if (scan.unreadable) {
        PrintError(QStringLiteral("The folder cannot be read:\n%1\n%2").arg(path, scan.reason));
        return EXIT_CLI_FAILURE;
    }
    // The flag is also read directly, to catch a signal that came after the scanner finished. 130
    // is the fallback when the scanner stopped without a stored signal.
    if (scan.stopped || StopExitStatus()) {
        PrintError(QStringLiteral("Scan stopped."));
        return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
    }
    // The disk would miss records. The catalog file stays as it was.
    if (scan.errors) {
        list.RemoveAll();  // the memory goes before anything is printed
        ReportScanErrors(scan);
        return EXIT_CLI_FAILURE;
    }
    // The copy of the disk record made before the scan gets the scanned total and is then written
    // back over the list's record.
    disk.size = scan.total;
    list.SetAt(diskPosition, disk);
    TItem catalogRecord = list.GetAt(catalog);
    catalogRecord.size = AddSizes(catalogRecord.size, scan.total);
    // A total equal to kMaxTotalSize, either the scan's or the catalog's new sum, is treated as
    // held at the limit and warned about.
    if (scan.total == kMaxTotalSize || catalogRecord.size == kMaxTotalSize)
        PrintError(QStringLiteral("warning: sizes add up to more than %1 bytes, the most a catalog file stores; "
                                  "the totals are held there")
                       .arg(kMaxTotalSize));
    list.SetAt(catalog, catalogRecord);

    qint64 files = 0;
    qint64 folders = 0;
    // scan.last is the last record the scan inserted; when it is the disk itself the tree was
    // empty and both counts stay 0. Otherwise the walk counts from the record after the disk up to
    // and including scan.last.
    if (scan.last != diskPosition) {
        for (POSITION pos = list.Next(diskPosition); pos; pos = list.Next(pos)) {
            const qint32 kind = list.GetAt(pos).kind;
            files += kind == ITEM_FILE;
            folders += kind == ITEM_FOLDER;
            if (pos == scan.last)
                break;
        }
    }
    // A failed save reports the writer's error. When a stop arrived in the meantime, the status is
    // 130 or 143 instead of 1.
    if (!SaveCatalog(list, catalogFile))
        return FailureStatus();
    // The disk's name is escaped, because a template or a volume label can put control characters
    // into it.
    PrintLine(QStringLiteral("%1: %2 bytes, %3 files, %4 folders")
                  .arg(EscapeControlCharacters(disk.name), QString::number(disk.size), QString::number(files), QString::number(folders)));
    // A stop that came during the save let it finish: the file is the new one, whole.
    return StopExitStatus();
}

int RunMergeCommand(const QStringList& args)
{
    CCommandLine commandLine({"output"}, {"accept-damaged"});
    if (const int status = ParseArguments(commandLine, args, kMergeUsage); status >= 0)
        return status;
    if (!commandLine.Has("output"))
        return UsageError(QStringLiteral("merge needs --output OUT"), kMergeUsage);
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("merge needs at least one CATALOG"), kMergeUsage);
    CatchStopSignals();
    // Resolved before locking, so the lock covers the path that is saved.
    const QString output = ResolveCatalogPath(commandLine.Value("output"));
    CCatalogLock lock;  // OUT may be one of the inputs
    if (!AcquireCatalogLock(lock, output))
        return FailureStatus();
    CItemList list;
    // Loaded after the lock is taken, so an OUT that is also an input is read in the state that
    // gets replaced.
    if (!LoadCatalogFiles(list, commandLine.Positional(), DamagedInputPolicy(commandLine)))
        return FailureStatus();
    // A stop during the loads leaves OUT unwritten.
    if (StopExitStatus())
        return StopExitStatus();
    return SaveCatalog(list, output) ? StopExitStatus() : FailureStatus();
}

int RunExportCommand(const QStringList& args)
{
    // Export takes no flags, and it neither locks nor catches signals, so a signal ends it in the
    // default way.
    CCommandLine commandLine({"format", "output", "level", "kind"}, {});
    if (const int status = ParseArguments(commandLine, args, kExportUsage); status >= 0)
        return status;
    const QString format = commandLine.Value("format");
    if (format != QLatin1String("csv") && format != QLatin1String("html") &&
        format != QLatin1String("site"))
        return UsageError(
            QStringLiteral("export needs --format csv or --format html (or --format site for the browsable page)"),
            kExportUsage);
    // The defaults, level 2 and folders, select the top-level folders of each disk;
    // ParseExportSelection may change both.
    qint32 deepestLevel = 2;
    qint32 kind = ITEM_FOLDER;
    QString selectionError;
    // The site format rejects --level and --kind before they are parsed.
    if (format == QLatin1String("site") && (commandLine.Has("level") || commandLine.Has("kind")))
        return UsageError(
            QStringLiteral("--format site exports every record: --level and --kind do not apply"), kExportUsage);
    if (!ParseExportSelection(commandLine, &deepestLevel, &kind, &selectionError))
        return UsageError(selectionError, kExportUsage);
    if (!commandLine.Has("output"))
        return UsageError(QStringLiteral("export needs --output OUT"), kExportUsage);
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("export needs at least one CATALOG"), kExportUsage);
    CItemList list;
    // A damaged input only warns here, because export replaces no catalog file.
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_CLI_FAILURE;

    const QString output = commandLine.Value("output");
    QString error;
    if (format == QLatin1String("csv")) {
        if (ExportCsv(list, output, deepestLevel, kind, &error))
            return EXIT_CLI_OK;
        PrintError(QStringLiteral("Failed to export data to CSV file format!"));
    } else if (format == QLatin1String("site")) {
        // The page is titled with the file name of the last CATALOG given, as the HTML table is.
        if (ExportSite(list, output, ExtractFileName(commandLine.Positional().constLast()), &error))
            return EXIT_CLI_OK;
        PrintError(QString::fromUtf8(kSiteExportFailedText));
    } else {
        const QString title = ExtractFileName(commandLine.Positional().constLast());
        if (ExportHtml(list, output, deepestLevel, kind, title, &error))
            return EXIT_CLI_OK;
        PrintError(QStringLiteral("Failed to export data to HTML file format!"));
    }
    // Reached only after a failed export: the format's message comes first, then the path and the
    // reason.
    PrintError(QStringLiteral("cannot write %1: %2").arg(output, error));
    return EXIT_CLI_FAILURE;
}

int RunListCommand(const QStringList& args)
{
    CCommandLine commandLine({"format"}, {});
    if (const int status = ParseArguments(commandLine, args, kListUsage); status >= 0)
        return status;
    CRecordFormat format = CRecordFormat::Text;
    QString formatError;
    if (!ParseRecordFormat(commandLine, &format, &formatError))
        return UsageError(formatError, kListUsage);
    if (commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("list needs at least one CATALOG"), kListUsage);
    CItemList list;
    if (!LoadCatalogFiles(list, commandLine.Positional()))
        return EXIT_CLI_FAILURE;
    // PrintRecordLines writes tsv and json; only the text lines are built here.
    if (format != CRecordFormat::Text) {
        PrintRecordLines(list, format);
        return EXIT_CLI_OK;
    }
    QByteArray out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // GetNext returns the record and moves pos on to the next one, ending at null.
        const TItem& item = list.GetNext(pos);
        // Levels come from the file; keep a hand-edited one from indenting without end.
        const int indent = 2 * std::clamp(item.level, 0, 100);
        // Each line holds the indented, escaped name, then kind, size in bytes and time, separated
        // by tabs.
        out += QByteArray(indent, ' ') + EscapeControlCharacters(item.name).toUtf8() + '\t' + KindName(item.kind).toUtf8() + '\t' +
               QByteArray::number(item.size) + '\t' + FormatRecordTime(item.kind, item.time).toUtf8() + '\n';
        // The buffer is written out once it reaches 64 KiB (65,536 bytes), so a large catalog
        // never builds its whole output in memory.
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
            out.clear();
        }
    }
    // Writes whatever is left, which may be nothing.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return EXIT_CLI_OK;
}
