#include "cli/cli_support.h"

#include "model/catalog_file.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void PrintLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

void PrintError(const QString& text)
{
    std::fflush(stdout);
    const QByteArray bytes = "quandrel-cli: " + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

int UsageError(const QString& message, const char* usage)
{
    // The error and where to read more; the whole usage text would bury the error.
    PrintError(message);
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
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

bool CCommandLine::Parse(const QStringList& args, QString* error)
{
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
        const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        if (m_flags.contains(name) && equals < 0) {
            m_values.insert(name, QString());
        } else if (m_valueOptions.contains(name)) {
            if (equals >= 0) {
                m_values.insert(name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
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
    for (const QString& path : paths) {
        const CReadResult result = ReadCatalogFile(list, path);
        if (result.outcome == ReadOutcome::Accepted) {
            if (!ReportDamagedInput(path, result, damaged))
                return false;
            continue;
        }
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

QString EscapeControlCharacters(const QString& name)
{
    const auto needsEscape = [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\') ||
               (c.unicode() >= 0x80 && c.unicode() < 0xA0);
    };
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
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// ---- CCatalogLock ----

namespace {

// How long Acquire waits: 30 s, or QUANDREL_CLI_LOCK_WAIT_MS.
int LockWaitMs()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("QUANDREL_CLI_LOCK_WAIT_MS", &ok);
    return ok && configured >= 0 ? configured : 30000;
}

}  // namespace

#ifdef Q_OS_WIN
// Windows: "CATALOG.lock" opened without sharing and deleted on close. An open by another
// command fails with a sharing violation while the file is held, which is the lock; the system
// removes the file when the last handle closes, on every way out.
CCatalogLock::~CCatalogLock()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle);
}

bool CCatalogLock::Acquire(const QString& catalogFile)
{
    const QString lockPath = catalogFile + QStringLiteral(".lock");
    const std::wstring wide = lockPath.toStdWString();
    const int waitMs = LockWaitMs();
    constexpr int kPollMs = 50;
    for (int waited = 0;; waited += kPollMs) {
        const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = handle;
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            PrintError(QStringLiteral("cannot lock %1: %2").arg(catalogFile, qt_error_string(static_cast<int>(error))));
            return false;
        }
        if (waited >= waitMs) {
            PrintError(QStringLiteral("%1: catalog file is in use").arg(catalogFile));
            return false;
        }
        QThread::msleep(kPollMs);
    }
}
#else
CCatalogLock::~CCatalogLock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: a command waiting on this file finds it gone and makes a new one.
    ::unlink(m_lockPath.constData());
    ::close(m_fd);
}

bool CCatalogLock::Acquire(const QString& catalogFile)
{
    m_lockPath = QFile::encodeName(catalogFile) + ".lock";
    const int waitMs = LockWaitMs();
    constexpr int kPollMs = 50;
    for (int waited = 0;; waited += kPollMs) {
        const int fd = ::open(m_lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            PrintError(QStringLiteral("cannot lock %1: %2")
                           .arg(catalogFile, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the file after we opened it: the lock
            // counts only on the file that is still there.
            struct stat held, current;
            if (::fstat(fd, &held) == 0 && ::stat(m_lockPath.constData(), &current) == 0 &&
                held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                m_fd = fd;
                return true;
            }
            ::close(fd);
            continue;
        }
        ::close(fd);
        if (waited >= waitMs) {
            PrintError(QStringLiteral("%1: catalog file is in use").arg(catalogFile));
            return false;
        }
        QThread::msleep(kPollMs);
    }
}
#endif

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
