/*
 * Shared helpers for the quandrel-cli commands: UTF-8 line output, a small option parser, loading
 * catalog files with damage reports, escaping names for terminals, and stop-signal handling. A
 * command calls ParseArguments first. One that scans or writes then calls CatchStopSignals and
 * AcquireCatalogLock, and passes StopFlag to the scanner. The signal handler only sets
 * g_nStopSignal and g_bStopScan; StopExitStatus and FailureStatus turn these into an exit status
 * afterwards.
 */
#include "cli/cli_support.h"

#include "model/catalog_file.h"
#include "model/scanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void PrintLine(const QString& text)
{
    // fwrite sends the bytes as they are, so a '%' in a name is printed and never read as a
    // format.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

void PrintError(const QString& text)
{
    // Flushing standard output first keeps results and errors in order when both go to the same
    // terminal or file.
    std::fflush(stdout);
    const QByteArray bytes = "quandrel-cli: " + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

int UsageError(const QString& message, const char* usage)
{
    // The error and where to read more; the whole usage text would bury the error.
    PrintError(message);
    // The command name comes from the first line of the usage text: "usage: quandrel-cli scan
    // [--catalog-name ..." gives "scan" and the hint "quandrel-cli scan --help". A usage in any
    // other form, or one naming "COMMAND", points to the general help.
    const QString text = QString::fromUtf8(usage);
    const QString prefix = QStringLiteral("usage: quandrel-cli ");
    QString command;
    if (text.startsWith(prefix))
        command = text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\n'), 0, 0);
    const QString help = command.isEmpty() || command == QLatin1String("COMMAND")
                             ? QStringLiteral("quandrel-cli --help")
                             : QStringLiteral("quandrel-cli %1 --help").arg(command);
    const QByteArray hint = "Try '" + help.toUtf8() + "'.\n";
    std::fwrite(hint.constData(), 1, static_cast<std::size_t>(hint.size()), stderr);
    return EXIT_CLI_USAGE;
}

bool WantsHelp(const QStringList& args)
{
    for (const QString& arg : args) {
        // Scanning stops at "--", so a positional argument spelled "--help" after it is not a
        // request for help.
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

bool CCommandLine::Parse(const QStringList& args, QString* error)
{
    // An argument that does not start with "--" is positional, so "-x" lands in m_positional; "-h"
    // has already been handled by WantsHelp.
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) {
            m_positional += args.mid(i + 1);
            break;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            m_positional += arg;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // The name is the text between "--" and the first '=' or the end: "--digits=4" gives
        // "digits".
        const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        // A flag counts only without '=': "--hidden=1" falls through to the value options and,
        // unless the name is one of them, becomes an unknown option. A repeated option keeps its
        // last value, because insert replaces the earlier one.
        if (m_flags.contains(name) && equals < 0) {
            m_values.insert(name, QString());
        } else if (m_valueOptions.contains(name)) {
            if (equals >= 0) {
                m_values.insert(name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value even when it begins with "--": "--output
                // --x" sets output to "--x".
                m_values.insert(name, args[++i]);
            } else {
                *error = QStringLiteral("option --%1 needs a value").arg(name);
                return false;
            }
        } else {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        }
    }
    return true;
}

bool LoadCatalogFiles(CItemList& list, const QStringList& paths, EDamagedInput damaged)
{
    // Every file appends to the same list, so later catalogs follow earlier ones. The first
    // failure ends the loop, and the records of files already loaded stay in the list.
    for (const QString& path : paths) {
        const CReadResult result = ReadCatalogFile(list, path);
        if (result.outcome == ReadOutcome::Accepted) {
            // An accepted read can still be damaged; under Refuse this ends the load as a failure,
            // with the partial records left in the list.
            if (!ReportDamagedInput(path, result, damaged))
                return false;
            continue;
        }
        // The reader's general failure text appears only for that outcome; the specific reason and
        // the path follow in either case.
        if (result.outcome == ReadOutcome::RejectedWithMessage)
            PrintError(QString::fromUtf8(kLoadFailedText));
        if (!result.reason.isEmpty())
            PrintError(QStringLiteral("%1: %2").arg(path, result.reason));
        PrintError(QStringLiteral("Failed to load catalog: ") + path);
        return false;
    }
    return true;
}

bool ReportDamagedInput(const QString& path, const CReadResult& result, EDamagedInput damaged)
{
    if (!result.damaged)
        return true;
    const QString text = QStringLiteral("%1 is damaged: only %2 records could be read (damage at byte %3)")
                             .arg(path, QString::number(result.recordsRead), QString::number(result.damageOffset));
    if (damaged == EDamagedInput::Warn) {
        PrintError(QStringLiteral("warning: ") + text);
        return true;
    }
    PrintError(text + QStringLiteral("; nothing was written. --accept-damaged goes on with the records read."));
    return false;
}

void ReportScanErrors(const ScanResult& scan)
{
    PrintError(QString::fromUtf8(kScanErrorText));
    PrintError(ScanErrorsText(scan));
}

QString EscapeControlCharacters(const QString& name)
{
    // Bidirectional embeddings, overrides and isolates reorder what follows them on a terminal.
    const auto isBidiControl = [](char16_t u) { return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069); };
    const auto needsEscape = [&isBidiControl](QChar c) {
        // The escaped characters are the C0 controls, DEL, the C1 range U+0080 to U+009F, the
        // bidirectional controls, and the backslash, so that an escape in the output cannot be
        // mistaken for text in the name.
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\') ||
               (c.unicode() >= 0x80 && c.unicode() < 0xA0) || isBidiControl(c.unicode());
    };
    // A name that needs no escape is returned as it is, without building a copy.
    if (std::none_of(name.begin(), name.end(), needsEscape))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (const QChar c : name) {
        if (!needsEscape(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (isBidiControl(c.unicode()))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// ---- Stop signals ----

namespace {

// Set by SIGINT or SIGTERM while a scan runs; the scanner looks at it between entries.
std::atomic_bool g_bStopScan{false};
// volatile sig_atomic_t, so a value stored by the handler is seen after it returns; it holds the
// number of the last stop signal.
volatile std::sig_atomic_t g_nStopSignal = 0;

extern "C" void OnStopSignal(int signal)
{
    // The handler only stores to the two flags, so it can interrupt any code without disturbing
    // it.
    g_nStopSignal = signal;
    g_bStopScan.store(true);
}

// From here on SIGINT and SIGTERM stop the scan instead of ending the process, so that nothing
// half-written is ever left behind; a signal that was ignored when we started stays ignored (a
// background job of a script). Both are unblocked: one that is already pending arrives now. No
// SA_RESTART: a listing blocked in a system call returns.
#ifdef Q_OS_WIN
// Ctrl+C and Ctrl+Break in the console, and its closing, stop the scan the same way; the handler
// runs on a thread of its own, so it only sets the flags.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    // TRUE marks the event as handled, so the default handler does not end the process; FALSE
    // hands any other event on.
    switch (event) {
    case CTRL_C_EVENT:
        OnStopSignal(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        // Break and closing the console count as SIGTERM, so they lead to exit status 143.
        OnStopSignal(SIGTERM);
        return TRUE;
    default:
        return FALSE;
    }
}

void InstallStopHandlers()
{
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
#else
void InstallStopHandlers()
{
    // sa_flags stays zero, so SA_RESTART is not set; the mask is empty, so no other signal is
    // blocked while the handler runs.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction previous = {};
        // Reads the current disposition without changing it; a signal that is ignored is skipped
        // and keeps being ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
        sigaddset(&caught, signal);
    }
    // Only the signals that got the handler are unblocked, and one already pending is delivered
    // now and sets the flag.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}
#endif

}  // namespace

void CatchStopSignals()
{
    InstallStopHandlers();
}

const std::atomic_bool* StopFlag()
{
    return &g_bStopScan;
}

int StopExitStatus()
{
    if (!g_bStopScan.load())
        return 0;
    // 128 plus the signal number: 130 for SIGINT (2) and 143 for SIGTERM (15). SIGINT is assumed
    // when no number was stored.
    return 128 + (g_nStopSignal ? static_cast<int>(g_nStopSignal) : SIGINT);
}

int FailureStatus()
{
    // A failure after a stop reports the stop's status, so a script can tell that a signal ended
    // the command.
    const int stopped = StopExitStatus();
    return stopped ? stopped : EXIT_CLI_FAILURE;
}

bool EnoughOpenFilesToScan()
{
#ifdef Q_OS_UNIX
    struct rlimit limit;
    // An unlimited limit, or a getrlimit that fails, passes; only a finite limit below
    // kMinOpenFiles refuses the scan.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(kMinOpenFiles)) {
        PrintError(QStringLiteral("a scan needs at least %1 open files; the limit is %2 (ulimit -n)")
                       .arg(kMinOpenFiles)
                       .arg(static_cast<qulonglong>(limit.rlim_cur)));
        return false;
    }
#endif
    return true;
}

bool AcquireCatalogLock(CCatalogLock& lock, const QString& catalogFile)
{
    QString error;
    // With the stop flag passed in, a wait for a lock held elsewhere ends when SIGINT or SIGTERM
    // arrives.
    if (lock.Acquire(catalogFile, &error, &g_bStopScan))
        return true;
    PrintError(error);
    return false;
}

int ParseArguments(CCommandLine& commandLine, const QStringList& args, const char* usage)
{
    // Help is checked before parsing, so "--help" works even next to an unknown option or a
    // missing value.
    if (WantsHelp(args)) {
        std::fputs(usage, stdout);
        return EXIT_CLI_OK;
    }
    QString error;
    if (!commandLine.Parse(args, &error))
        return UsageError(error, usage);
    // -1 lies below every exit status, so a caller that sees status >= 0 returns at once.
    return -1;
}
