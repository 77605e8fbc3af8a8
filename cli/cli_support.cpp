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
    PrintError(message);
    std::fputs(usage, stderr);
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
