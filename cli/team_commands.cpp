/*
 * Carries out the team library commands (publish, pull, library) and the library side of "search
 * --db". Each command checks its arguments and prints its usage on a mistake before it touches the
 * database. Where QUANDREL_TEAM_LIBRARY is not defined, every command stops there with
 * kNoTeamLibraryText. Otherwise WithLibrary opens one CTeamLibrary from the --db string and hands
 * it to a lambda that does the work. Any failure prints the library's Error() text and ends the
 * command with EXIT_CLI_FAILURE.
 */
#include "cli/team_commands.h"

#include "cli/cli_support.h"
#include "model/catalog_file.h"
#include "model/catalog_lock.h"

#ifdef QUANDREL_TEAM_LIBRARY
#include "index/team_library.h"
#endif

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

// Defined outside the anonymous namespace because the header declares it extern, so other --db
// options print the same text.
const char* const kNoTeamLibraryText =
    "the team library (--db) is not built in on Windows; use quandrel-cli on Linux to reach it";

namespace {

const char kPublishUsage[] =
    "usage: quandrel-cli publish --db CONN [--name NAME] [--accept-damaged] CATALOG...\n"
    "\n"
    "Publishes each catalog file to the team library, in one transaction each: its records replace\n"
    "those of the library catalog of the same name (the file name without \".xml\", or NAME for a\n"
    "single CATALOG), so that a search sees the old catalog or the new one, never a mix. The file's\n"
    "bytes are kept too, for \"pull\". A damaged CATALOG (only part of its records could be read)\n"
    "is refused unless --accept-damaged. Needs the quandrel_publishers role.\n"
    "CONN is a libpq connection string or URI (\"postgresql:///quandrel\", \"service=team\"); a password\n"
    "comes from ~/.pgpass, the service file or PGPASSWORD, never from CONN.\n"
    "Exit status: 0 when every file was published, 1 when one was not (\"permission denied\" for a\n"
    "role that may not publish; nothing is changed then), 2 for a usage error.\n";

const char kPullUsage[] =
    "usage: quandrel-cli pull --db CONN --catalog NAME --output FILE\n"
    "\n"
    "Writes the library catalog NAME to FILE, byte for byte the file that was published. FILE is\n"
    "replaced atomically. Readers and publishers may pull.\n"
    "Exit status: 0 on success, 1 when NAME is not in the library or FILE cannot be written, 2 for\n"
    "a usage error.\n";

const char kLibraryUsage[] =
    "usage: quandrel-cli library --db CONN [--init | --drop NAME]\n"
    "\n"
    "Lists the catalogs of the team library, one per line: name, source file, records, bytes,\n"
    "published at (UTC), published by, SHA-256 of the file, separated by tabs.\n"
    "  --init       creates the library in the database CONN names (the schema \"quandrel\" and the\n"
    "               roles quandrel_readers and quandrel_publishers), or brings an older one up to\n"
    "               date; run once by the database's owner\n"
    "  --drop NAME  removes the catalog NAME from the library (publishers only)\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";

#ifdef QUANDREL_TEAM_LIBRARY
// Prints the library's own reason when Open fails, so callers only choose an exit status.
// `initialize` is passed through to Open; only the library command's --init sets it.
bool OpenLibrary(CTeamLibrary& library, const QString& conninfo, bool initialize = false)
{
    if (library.Open(conninfo, initialize))
        return true;
    PrintError(library.Error());
    return false;
}

// Opens the library CONN names and runs `work` on it; EXIT_CLI_FAILURE, with the reason printed,
// where it cannot be opened.
template <typename Work>
int WithLibrary(const QString& conninfo, bool initialize, Work work)
{
    // The library lives only for this call: it is destroyed after `work` returns, whatever status
    // that is.
    CTeamLibrary library;
    if (!OpenLibrary(library, conninfo, initialize))
        return EXIT_CLI_FAILURE;
    return work(library);
}
#else
// What a team library command does where the library is not built in.
int NoTeamLibrary()
{
    // Every command returns from here after its usage checks, so argument mistakes still get
    // status 2 in a build without the library.
    PrintError(QString::fromUtf8(kNoTeamLibraryText));
    return EXIT_CLI_FAILURE;
}
#endif

}  // namespace

int RunPublishCommand(const QStringList& args)
{
    // The first list holds options read with Value (they take a word), the second holds flags read
    // only with Has.
    CCommandLine commandLine({"db", "name"}, {"accept-damaged"});
    // A non-negative result is an exit status to return at once; a negative one means parsing went
    // through and the command goes on.
    if (const int status = ParseArguments(commandLine, args, kPublishUsage); status >= 0)
        return status;
    if (!commandLine.Has("db"))
        return UsageError(QStringLiteral("publish needs --db CONN"), kPublishUsage);
    const QStringList files = commandLine.Positional();
    if (files.isEmpty())
        return UsageError(QStringLiteral("publish needs at least one CATALOG"), kPublishUsage);
    // --name is refused with several files, since they would all publish under that one name, and
    // it is refused when empty.
    if (commandLine.Has("name") && (files.size() != 1 || commandLine.Value("name").isEmpty()))
        return UsageError(QStringLiteral("--name takes a name that is not empty, for a single CATALOG"), kPublishUsage);
#ifndef QUANDREL_TEAM_LIBRARY
    return NoTeamLibrary();
#else
    return WithLibrary(commandLine.Value("db"), false, [&](CTeamLibrary& library) -> int {
        // Chosen once, before the loop, and applied the same way to every file.
        const EDamagedInput damaged = commandLine.Has("accept-damaged") ? EDamagedInput::Warn : EDamagedInput::Refuse;
        for (const QString& path : files) {
            QFile file(path);
            QByteArray bytes;
            CItemList list;
            CReadResult read;
            if (file.open(QIODevice::ReadOnly)) {
                // The raw bytes are kept apart from the parsed list because Publish stores both:
                // the records for search and the bytes for "pull".
                bytes = file.readAll();
                read = ReadCatalogBytes(list, bytes);
            } else {
                // The open error becomes read.reason so the report below prints it like a load
                // failure.
                read.reason = file.errorString();
            }
            if (read.outcome != ReadOutcome::Accepted) {
                // RejectedWithMessage adds kLoadFailedText before the path-specific reason; the
                // closing "Failed to load catalog" line is printed in every rejected case.
                if (read.outcome == ReadOutcome::RejectedWithMessage)
                    PrintError(QString::fromUtf8(kLoadFailedText));
                if (!read.reason.isEmpty())
                    PrintError(QStringLiteral("%1: %2").arg(path, read.reason));
                PrintError(QStringLiteral("Failed to load catalog: %1").arg(path));
                // Returns at the first file that fails, so the files after it are not tried; those
                // before it were already passed to Publish.
                return EXIT_CLI_FAILURE;
            }
            // With Refuse a damaged file ends the command here; with Warn ReportDamagedInput lets
            // it through and publishing goes on.
            if (!ReportDamagedInput(path, read, damaged))
                return EXIT_CLI_FAILURE;
            // Without --name the library name comes from LibraryNameForFile(path); the stored
            // source file name is the bare file name from QFileInfo, without folders.
            const QString name = commandLine.Value("name", LibraryNameForFile(path));
            if (!library.Publish(name, QFileInfo(path).fileName(), bytes, list)) {
                PrintError(library.Error());
                return EXIT_CLI_FAILURE;
            }
            // The count is every record the file loaded into `list`, catalogs and disks included.
            PrintLine(QStringLiteral("%1: published as %2 (%3 records)").arg(path, name).arg(list.GetCount()));
        }
        return EXIT_CLI_OK;
    });
#endif
}

int RunPullCommand(const QStringList& args)
{
    CCommandLine commandLine({"db", "catalog", "output"}, {});
    if (const int status = ParseArguments(commandLine, args, kPullUsage); status >= 0)
        return status;
    if (!commandLine.Has("db") || !commandLine.Has("catalog") || !commandLine.Has("output"))
        return UsageError(QStringLiteral("pull needs --db CONN, --catalog NAME and --output FILE"), kPullUsage);
    if (!commandLine.Positional().isEmpty())
        return UsageError(QStringLiteral("pull takes no other arguments"), kPullUsage);
#ifndef QUANDREL_TEAM_LIBRARY
    return NoTeamLibrary();
#else
    return WithLibrary(commandLine.Value("db"), false, [&](CTeamLibrary& library) -> int {
        QByteArray bytes;
        if (!library.Pull(commandLine.Value("catalog"), &bytes)) {
            PrintError(library.Error());
            return EXIT_CLI_FAILURE;
        }
        // The output path is resolved before locking so that the lock and the write use the same
        // file.
        const QString output = ResolveCatalogPath(commandLine.Value("output"));
        // The lock stays held until the lambda returns, covering the write and the commit.
        CCatalogLock lock;  // the window may have FILE open
        if (!AcquireCatalogLock(lock, output))
            return FailureStatus();
        QSaveFile file(output);
        // QSaveFile writes to a temporary file and commit() renames it over FILE. When open or
        // write fails, commit is skipped and the temporary file is discarded, so FILE stays as it
        // was. A short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            PrintError(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
            return EXIT_CLI_FAILURE;
        }
        return EXIT_CLI_OK;
    });
#endif
}

int RunLibraryCommand(const QStringList& args)
{
    CCommandLine commandLine({"db", "drop"}, {"init"});
    if (const int status = ParseArguments(commandLine, args, kLibraryUsage); status >= 0)
        return status;
    if (!commandLine.Has("db"))
        return UsageError(QStringLiteral("library needs --db CONN"), kLibraryUsage);
    if (!commandLine.Positional().isEmpty() || (commandLine.Has("init") && commandLine.Has("drop")))
        return UsageError(QStringLiteral("library takes --init or --drop NAME, not both, and no other arguments"),
                          kLibraryUsage);
#ifndef QUANDREL_TEAM_LIBRARY
    return NoTeamLibrary();
#else
    // Passing Has("init") to Open makes the opening itself create or upgrade the library, so the
    // --init branch below only reports the layout.
    return WithLibrary(commandLine.Value("db"), commandLine.Has("init"), [&](CTeamLibrary& library) -> int {
        if (commandLine.Has("init")) {
            PrintLine(QStringLiteral("the team library is ready (layout %1)").arg(kTeamLibrarySchema));
            return EXIT_CLI_OK;
        }
        if (commandLine.Has("drop")) {
            if (!library.Drop(commandLine.Value("drop"))) {
                PrintError(library.Error());
                return EXIT_CLI_FAILURE;
            }
            return EXIT_CLI_OK;
        }
        std::vector<TLibraryCatalog> catalogs;
        if (!library.List(&catalogs)) {
            PrintError(library.Error());
            return EXIT_CLI_FAILURE;
        }
        QByteArray out;
        for (const TLibraryCatalog& c : catalogs) {
            // Name, source file and publisher pass through EscapeControlCharacters. The numbers,
            // the ISO date and the hex hash are made only of characters that cannot be a tab or a
            // line end.
            out += EscapeControlCharacters(c.name).toUtf8() + '\t' + EscapeControlCharacters(c.sourceFile).toUtf8() +
                   '\t' + QByteArray::number(c.records) + '\t' + QByteArray::number(c.fileBytes) + '\t' +
                   c.publishedAt.toString(Qt::ISODate).toUtf8() + '\t' +
                   EscapeControlCharacters(c.publishedBy).toUtf8() + '\t' + c.sha256.toHex() + '\n';
        }
        // The whole listing is written once, as raw UTF-8 bytes, straight to stdout.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return EXIT_CLI_OK;
    });
#endif
}

int SearchTeamLibrary(const QString& conninfo, const QStringList& catalogs, const TSearchQuery& query,
                      const CSearchMatcher& matcher, const std::function<bool(TSearchHit&&)>& print)
{
#ifndef QUANDREL_TEAM_LIBRARY
    // The parameters are marked unused so this build compiles without warnings.
    Q_UNUSED(conninfo);
    Q_UNUSED(catalogs);
    Q_UNUSED(query);
    Q_UNUSED(matcher);
    Q_UNUSED(print);
    PrintError(QString::fromUtf8(kNoTeamLibraryText));
    // 2 is the search command's status for trouble, unlike the other commands' EXIT_CLI_FAILURE.
    return 2;
#else
    CTeamLibrary library;
    if (!OpenLibrary(library, conninfo))
        return 2;
    // The callback drops the catalog name and the number it is given and passes only the hit on.
    // Its bool result is whatever `print` returns.
    if (!library.Search(query, matcher, catalogs,
                        [&](const QString&, qint64, TSearchHit&& hit) { return print(std::move(hit)); })) {
        PrintError(library.Error());
        return 2;
    }
    // Reached only when Search succeeded; the status does not depend on how many hits were
    // printed.
    return 0;
#endif
}
