#pragma once
// Headless Chromium for the browsable page's tests: the page is loaded, its script runs, and the
// document it built comes back as text.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The document after the page's script ran, for the file opened at `fragment` (read with `mode`);
// `extraArguments` go to the browser as well (a window size, say). Empty when the browser could
// not be run: the test's failure says why.
QByteArray DumpDom(const QString& page, const QString& fragment, QUrl::ParsingMode mode = QUrl::DecodedMode,
                   const QStringList& extraArguments = {});

// The value of a data-NAME attribute of the document's body, or -1.
qint64 BodyNumber(const QByteArray& dom, const char* name);
