#pragma once
// Runs the quandrel-cli executable for the CLI tests and collects what it printed.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>
#include <functional>

struct CCliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `environment` adds to (or, with an empty value, removes from) the test's own environment;
// SOURCE_DATE_EPOCH is removed unless given. `childSetup` runs in the child before it starts
// (Unix only).
inline CCliRun RunCli(const QStringList& args, const QList<QPair<QString, QString>>& environment = {},
                      std::function<void()> childSetup = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SOURCE_DATE_EPOCH"));
    for (const auto& [name, value] : environment) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    QProcess process;
    process.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    if (childSetup)
        process.setChildProcessModifier(childSetup);
#else
    Q_UNUSED(childSetup);
#endif
    process.start(QStringLiteral(QUANDREL_CLI_PATH), args);
    CCliRun run;
    const bool finished = process.waitForFinished(60000);
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        // exitCode stays -1; what happened goes to the test's log, since the test sees only that.
        std::fprintf(stderr, "quandrel-cli %s: %s (exit code 0x%x)\nits standard error: %s\n",
                     qPrintable(args.join(QLatin1Char(' '))), qPrintable(process.errorString()),
                     unsigned(process.exitCode()), run.err.constData());
        return run;
    }
    run.exitCode = process.exitCode();
#ifdef Q_OS_WIN
    // Text-mode streams end the lines with CR LF on Windows.
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
#endif
    return run;
}
