#include "cli/cli_support.h"

#include "model/catalog_file.h"

#include <cstdio>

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

bool LoadCatalogFiles(CItemList& list, const QStringList& paths)
{
    for (const QString& path : paths) {
        const CReadResult result = ReadCatalogFile(list, path);
        if (result.outcome == ReadOutcome::Accepted)
            continue;
        if (result.outcome == ReadOutcome::RejectedWithMessage)
            PrintError(QString::fromUtf8(kLoadFailedText));
        PrintError(QStringLiteral("Failed to load catalog: ") + path);
        return false;
    }
    return true;
}
