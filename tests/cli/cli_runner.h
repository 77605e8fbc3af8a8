#pragma once
// Runs the quandrel-cli executable for the CLI tests and collects what it printed.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

struct CCliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `environment` adds to (or, with an empty value, removes from) the test's own environment;
// SOURCE_DATE_EPOCH is removed unless given. `childSetup` runs in the child before it starts.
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
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.start(QStringLiteral(QUANDREL_CLI_PATH), args);
    CCliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
