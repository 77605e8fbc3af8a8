/*
 * Runs headless Chromium on a local page and returns the document its script built, and reads
 * numbers back out of it. DumpDom builds a file URL with the chosen fragment, runs the browser
 * with a throwaway profile and returns whatever it printed. BodyNumber then pulls a numeric data
 * attribute from the body tag of that text.
 */
#include "tests/support/headless_dom.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

QByteArray DumpDom(const QString& page, const QString& fragment, QUrl::ParsingMode mode,
                   const QStringList& extraArguments)
{
    const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    EXPECT_FALSE(browser.isEmpty()) << "chromium is needed for this test; scripts/install-deps installs it";
    if (browser.isEmpty())
        return QByteArray();
    // A fresh profile folder for each run keeps state from earlier runs out, and it is removed
    // when the function returns.
    QTemporaryDir profile;
    QUrl url = QUrl::fromLocalFile(page);
    // The mode decides how the fragment text is read; the URL is then passed fully encoded.
    url.setFragment(fragment, mode);
    QStringList arguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync"};
    arguments << extraArguments << "--user-data-dir=" + profile.path() << "--dump-dom"
              << url.toString(QUrl::FullyEncoded);
    QProcess process;
    process.start(browser, arguments);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(180000); // a generous bound: only a hang fails
    EXPECT_TRUE(finished && process.exitCode() == 0)
        << process.readAllStandardError().right(2000).toStdString();
    // Output is returned even after a failed run, because the failure is already recorded by the
    // expectation above.
    return process.readAllStandardOutput();
}

qint64 BodyNumber(const QByteArray& dom, const char* name)
{
    // For name "rows", `<body id="x" data-rows="42">` gives 42. Only digits match, so a negative
    // or missing value gives -1, and only the first matching body tag counts.
    const QRegularExpression attribute(
        QStringLiteral("<body[^>]* data-%1=\"([0-9]+)\"").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = attribute.match(QString::fromUtf8(dom));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
