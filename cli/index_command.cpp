/*
 * Builds or refreshes the index of each catalog file, one file at a time: first the files found
 * below --library, then those named on the command line. The number of library files is remembered
 * because only those may be skipped as non-catalogs; the same failure for a named file counts as
 * failed. Progress callbacks from the index builder drive CProgressBar, which draws only when
 * standard error is a terminal and is cleared before each per-file line. Records and index bytes
 * are summed over successful files and printed with the counts and elapsed time in one summary
 * line.
 */
#include "cli/index_command.h"

#include "cli/cli_support.h"
#include "index/catalog_index.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows C runtime spells the POSIX calls with a leading underscore; these macros let one
// call site serve both platforms.
#define QUANDREL_ISATTY _isatty
#define QUANDREL_FILENO _fileno
#else
#include <unistd.h>
#define QUANDREL_ISATTY isatty
#define QUANDREL_FILENO fileno
#endif

const char* const kIndexUsage =
    "usage: quandrel-cli index [--library DIR] [--rebuild] [CATALOG...]\n"
    "\n"
    "Builds the index beside each catalog file (CATALOG.qindex), so that \"search --library\" and\n"
    "\"search\" answer without reading the catalog file. An index that is fresh (built from the\n"
    "catalog file as it is now) is left alone. The catalog file is never changed; its index is built\n"
    "under the same lock as the commands that write it.\n"
    "  --library DIR  every catalog file (*.xml) below DIR, in every subfolder; XML files that are\n"
    "                 not catalog files are skipped with a warning\n"
    "  --rebuild      build every index again, also the fresh ones\n"
    "A progress bar goes to standard error on a terminal, one line per file otherwise; then a summary:\n"
    "files, records, seconds and bytes of index per record.\n"
    "Exit status: 0 when every file is indexed, 1 when a file could not be indexed, 2 for a usage\n"
    "error.\n";

namespace {

// One line of progress on a terminal, redrawn at most a few times a second.
class CProgressBar {
public:
    explicit CProgressBar(bool terminal) : m_bTerminal(terminal) { m_timer.start(); }
    void Show(const QString& label, double fraction)
    {
        // Redraws are throttled to one per 200 ms, but a fraction of 1.0 always draws, so a
        // finished file shows a full bar. Off a terminal, Show does nothing.
        if (!m_bTerminal || (m_timer.elapsed() < 200 && fraction < 1.0))
            return;
        m_timer.restart();
        constexpr int kWidth = 30;
        // Example: a fraction of 0.5 fills 15 of the 30 cells and shows 50%; qBound keeps a
        // fraction outside 0..1 from overrunning the bar.
        const int filled = qBound(0, int(fraction * kWidth), kWidth);
        // The carriage return redraws over the same line, and ESC[K erases anything a longer
        // earlier line left behind; only the last 40 characters of the label are kept so the line
        // stays short.
        const QByteArray line = "\r[" + QByteArray(filled, '#') + QByteArray(kWidth - filled, ' ') + "] " +
                                QByteArray::number(int(fraction * 100)) + "% " + label.right(40).toUtf8() +
                                "\033[K";
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    }
    void Clear()
    {
        // Erasing the bar lets the next message start on a clean line.
        if (m_bTerminal)
            std::fputs("\r\033[K", stderr);
    }

private:
    bool m_bTerminal;
    QElapsedTimer m_timer;
};

}  // namespace

int RunIndexCommand(const QStringList& args)
{
    CCommandLine commandLine({"library"}, {"rebuild"});
    if (const int status = ParseArguments(commandLine, args, kIndexUsage); status >= 0)
        return status;
    QStringList files;
    qsizetype libraryFiles = 0;  // the first files, found below --library
    if (commandLine.Has("library")) {
        const QString folder = commandLine.Value("library");
        if (!QFileInfo(folder).isDir())
            return UsageError(QStringLiteral("--library takes a folder: %1").arg(folder), kIndexUsage);
        files = FindLibraryCatalogs(folder);
        libraryFiles = files.size();
    }
    files += commandLine.Positional();
    // An empty --library folder is not an error: the loop runs zero times and a summary of 0 files
    // ends with status 0.
    if (files.isEmpty() && !commandLine.Has("library"))
        return UsageError(QStringLiteral("index needs a CATALOG or --library DIR"), kIndexUsage);

    CProgressBar bar(QUANDREL_ISATTY(QUANDREL_FILENO(stderr)) != 0);
    QElapsedTimer timer;
    timer.start();
    qint64 records = 0, bytes = 0;
    int built = 0, fresh = 0, failed = 0, skipped = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        TIndexBuildResult result;
        bool rebuilt = false;
        const auto progress = [&](double fraction) { bar.Show(file, fraction); };
        // With --rebuild every successful file counts as indexed; otherwise RefreshCatalogIndex
        // sets rebuilt to tell a new build from an index that was already fresh.
        const bool ok = commandLine.Has("rebuild") ? (rebuilt = BuildCatalogIndex(file, &result, progress))
                                                   : RefreshCatalogIndex(file, &rebuilt, &result, progress);
        bar.Clear();
        // A library file whose catalog cannot be read is counted as skipped and only warned about,
        // so it does not change the exit status.
        if (!ok && i < libraryFiles && result.catalogUnreadable) {
            // Other XML files may sit among the catalogs of a library.
            ++skipped;
            PrintError(QStringLiteral("warning: %1; skipped").arg(result.error));
            continue;
        }
        if (!ok) {
            ++failed;
            PrintError(result.error);
            continue;
        }
        // Damaged-input warnings are reported only for files that were indexed or fresh; failed
        // and skipped files have already continued.
        ReportDamagedInput(file, result.read, EDamagedInput::Warn);
        records += result.records;
        bytes += result.indexBytes;
        if (rebuilt)
            ++built;
        else
            ++fresh;
        PrintLine(QStringLiteral("%1: %2 records, %3").arg(file, QString::number(result.records),
                                                            rebuilt ? QStringLiteral("indexed") : QStringLiteral("fresh")));
    }
    // Example: 2,000,000 index bytes over 50,000 records prints 40.0 bytes per record; with no
    // records, 0.0 is printed instead of dividing by zero.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    PrintLine(QStringLiteral("%1 files (%2 indexed, %3 fresh, %4 skipped, %5 failed), %6 records, %7 s, %8 bytes "
                             "per record")
                  .arg(files.size())
                  .arg(built)
                  .arg(fresh)
                  .arg(skipped)
                  .arg(failed)
                  .arg(records)
                  .arg(seconds, 0, 'f', 2)
                  .arg(records > 0 ? double(bytes) / double(records) : 0.0, 0, 'f', 1));
    // Only failed files make the status 1; skipped library files do not.
    return failed > 0 ? EXIT_CLI_FAILURE : EXIT_CLI_OK;
}
