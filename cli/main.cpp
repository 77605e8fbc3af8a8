// quandrel-cli: the catalogs of Quandrel without a window, for scripts, servers and batch work.

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/duplicates_command.h"
#include "cli/index_command.h"
#include "cli/search_command.h"
#include "cli/space_command.h"
#include "cli/team_commands.h"
#include "cli/verify_command.h"
#include "platform/filetime.h"

#include <QCoreApplication>

#include <cstdio>
#include <new>

namespace {

// Printed for the help forms, and passed to UsageError when no command or an unknown command is
// given.
const char kUsage[] =
    "usage: quandrel-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  scan     add a folder as a new disk to a catalog file\n"
    "  merge    merge catalog files into one\n"
    "  export   export records as CSV, an HTML table or a browsable HTML page\n"
    "  list     print the records of catalog files\n"
    "  search   find files and folders in catalog files\n"
    "  index    build the index beside catalog files, for searches without loading them\n"
    "  publish  publish catalog files to the team library (a PostgreSQL database)\n"
    "  pull     write a catalog of the team library back to a file\n"
    "  library  list, set up or drop catalogs of the team library\n"
    "  duplicates  list files that occur more than once in catalog files\n"
    "  space    show what fills a catalog, disk or folder of catalog files\n"
    "  verify   compare a disk of a catalog file with its medium\n"
    "  update   bring a disk of a catalog file up to date with its medium\n"
    "\n"
    "\"quandrel-cli COMMAND --help\" describes a command; \"quandrel-cli --version\" prints the version.\n"
    "\n"
    "When SOURCE_DATE_EPOCH is set (seconds since 1970), it is the time of new catalogs, new disks\n"
    "and the HTML export date, shown in local time, so that runs can be repeated byte for byte.\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";

// SOURCE_DATE_EPOCH, when set, fixes "now". False when it is not a number of seconds, or one
// beyond the dates a catalog can hold.
bool ApplySourceDateEpoch()
{
    // An unset or empty variable leaves the clock alone and counts as valid.
    const QString value = qEnvironmentVariable("SOURCE_DATE_EPOCH");
    if (value.isEmpty())
        return true;
    bool ok = false;
    // toLongLong accepts a leading plus sign, so the prefix is rejected separately; a negative
    // number fails the seconds < 0 test.
    const qint64 seconds = value.toLongLong(&ok);
    // A day's margin for the local time-zone shift.
    if (!ok || seconds < 0 || value.startsWith(QLatin1Char('+')) || seconds > kMaxFileTimeUnixSeconds - 86400)
        return false;
    SetFixedNow(seconds);
    return true;
}

// Names are matched exactly and case-sensitively in turn; each command receives only the words
// after its name.
int Dispatch(const QString& command, const QStringList& args)
{
    if (command == QLatin1String("scan"))
        return RunScanCommand(args);
    if (command == QLatin1String("merge"))
        return RunMergeCommand(args);
    if (command == QLatin1String("export"))
        return RunExportCommand(args);
    if (command == QLatin1String("list"))
        return RunListCommand(args);
    if (command == QLatin1String("search"))
        return RunSearchCommand(args);
    if (command == QLatin1String("index"))
        return RunIndexCommand(args);
    if (command == QLatin1String("publish"))
        return RunPublishCommand(args);
    if (command == QLatin1String("pull"))
        return RunPullCommand(args);
    if (command == QLatin1String("library"))
        return RunLibraryCommand(args);
    if (command == QLatin1String("duplicates"))
        return RunDuplicatesCommand(args);
    if (command == QLatin1String("space"))
        return RunSpaceCommand(args);
    if (command == QLatin1String("verify"))
        return RunVerifyCommand(args);
    if (command == QLatin1String("update"))
        return RunUpdateCommand(args);
    return UsageError(QStringLiteral("unknown command \"%1\"").arg(command), kUsage);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, and takeFirst below removes the command word.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"), kUsage);
    const QString command = args.takeFirst();
    if (command == QLatin1String("help") && !args.isEmpty())
        return Dispatch(args.first(), {QStringLiteral("--help")});  // "help scan" is "scan --help"
    // Version and help are answered before SOURCE_DATE_EPOCH is checked, so an invalid value does
    // not block them.
    if (command == QLatin1String("--version")) {
        std::fputs("quandrel-cli " QUANDREL_VERSION "\n", stdout);
        return EXIT_CLI_OK;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return EXIT_CLI_OK;
    }
    // Checked before any command runs, so an invalid value stops every command with the usage
    // status.
    if (!ApplySourceDateEpoch()) {
        PrintError(QStringLiteral("SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, at most %1")
                       .arg(kMaxFileTimeUnixSeconds - 86400));
        return EXIT_CLI_USAGE;
    }
    try {
        return Dispatch(command, args);
    } catch (const std::bad_alloc&) {
        // Everything the command held is freed by now; the message itself takes no memory.
        std::fputs("quandrel-cli: Cannot allocate memory\n", stderr);
        return EXIT_CLI_FAILURE;
    }
}
