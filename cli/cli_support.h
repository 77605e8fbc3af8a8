#pragma once
// What every quandrel-cli command shares: exit statuses, output, option parsing, loading.
//
// Conventions: results go to standard output, one record or fact per line, UTF-8; errors go to
// standard error as "quandrel-cli: TEXT", with the program's own texts where it has one. Exit
// status 0 on success, 1 when the work failed (a file that does not load, a write that fails),
// 2 for a usage error. "--help" or "-h" among a command's arguments prints its usage and exits 0.

#include "model/catalog_lock.h"
#include "model/item_list.h"

#include <QHash>

#include <atomic>
#include <QString>
#include <QStringList>

enum : int {
    EXIT_CLI_OK = 0,
    EXIT_CLI_FAILURE = 1,
    EXIT_CLI_USAGE = 2,
};

// One line to standard output / standard error ("quandrel-cli: " + text).
void PrintLine(const QString& text);
void PrintError(const QString& text);

// Prints the message and the usage to standard error; returns EXIT_CLI_USAGE.
int UsageError(const QString& message, const char* usage);

bool WantsHelp(const QStringList& args);

// A command's arguments: "--name VALUE" or "--name=VALUE" for the options that take a value,
// "--name" for flags, and the rest positional; "--" ends the options.
class CCommandLine {
public:
    CCommandLine(QStringList valueOptions, QStringList flags)
        : m_valueOptions(std::move(valueOptions)), m_flags(std::move(flags))
    {
    }
    // False with the reason in *error for an unknown option or a missing value.
    bool Parse(const QStringList& args, QString* error);

    bool Has(const QString& name) const { return m_values.contains(name); }
    QString Value(const QString& name, const QString& fallback = QString()) const
    {
        return m_values.value(name, fallback);
    }
    const QStringList& Positional() const { return m_positional; }

private:
    QStringList m_valueOptions;
    QStringList m_flags;
    QHash<QString, QString> m_values;
    QStringList m_positional;
};

// Parses a command's arguments; prints the usage on --help (returns EXIT_CLI_OK) or on an error
// (EXIT_CLI_USAGE). -1 when the command goes on.
int ParseArguments(CCommandLine& commandLine, const QStringList& args, const char* usage);

// How a command treats a catalog file that was read only up to some damage.
enum class EDamagedInput {
    Warn,    // a warning on standard error; the command goes on with what was read
    Refuse,  // the same text as an error; the command stops (its output would lose records)
};

// Appends the records of every catalog file, in order, as the program's Load does. On the first
// file that does not load, prints the reader's message (when it has one) and
// "Failed to load catalog: PATH" and returns false. A damaged file is reported by
// ReportDamagedInput; with EDamagedInput::Refuse it also makes the load fail.
bool LoadCatalogFiles(CItemList& list, const QStringList& paths, EDamagedInput damaged = EDamagedInput::Warn);

struct CReadResult;
// For a damaged read, prints "PATH is damaged: only N records could be read (damage at byte
// OFFSET)" to standard error, as an error (with the way to go on anyway) or as a warning, and
// returns false when the input is refused. True for a whole file.
bool ReportDamagedInput(const QString& path, const CReadResult& result, EDamagedInput damaged);

struct ScanResult;
// For a scan with errors: "Error while searching for files!" and how many folders or entries
// could not be read, and why, on standard error.
void ReportScanErrors(const ScanResult& scan);

// A name as one line of text output: control characters as escapes ("\n", "\t", "\x1b", ...),
// bidirectional controls (U+202A to U+202E, U+2066 to U+2069) as "\u202e" and so on, and the
// backslash doubled, so that no name can break a line, drive a terminal or show its characters
// in another order.
QString EscapeControlCharacters(const QString& name);

// From here on SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and closing the console on Windows) only
// set the stop flag, so that nothing half-written is ever left behind: a scan stops, a wait for a
// lock ends, a save that has begun finishes. A signal that was ignored when the program started
// stays ignored.
void CatchStopSignals();
const std::atomic_bool* StopFlag();
// 130 after SIGINT, 143 after SIGTERM; 0 while no stop signal has arrived.
int StopExitStatus();
// StopExitStatus when a stop signal arrived, EXIT_CLI_FAILURE otherwise.
int FailureStatus();

// The fewest open files a command that scans accepts (the limit of "ulimit -n"): with them a scan
// of any depth works, with one thread or two.
constexpr int kMinOpenFiles = 16;
// False, after saying so, when the process may open fewer files than that.
bool EnoughOpenFilesToScan();

// Takes the catalog's lock (see CCatalogLock): false after printing "catalog file is in use" (or
// the reason the lock file cannot be made), and at once when a stop signal arrives. `catalogFile`
// is a path from ResolveCatalogPath.
bool AcquireCatalogLock(CCatalogLock& lock, const QString& catalogFile);
