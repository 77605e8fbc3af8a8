#include "ui/CQuandrelApp.h"

#include "ui/CQuandrelDlg.h"

#include <QFileInfo>
#include <QTimer>

CQuandrelApp::CQuandrelApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quandrel"));
    setApplicationVersion(QStringLiteral(QUANDREL_VERSION));
    setDesktopFileName(QStringLiteral("quandrel"));
}

bool CQuandrelApp::InitInstance()
{
    // The first file given starts reading while the window is built: on a second processor the
    // read does not wait for the window, nor the window for the read.
    const QStringList files = CatalogArguments(arguments());
    std::unique_ptr<CCatalogRead> firstRead;
    if (!files.isEmpty()) {
        firstRead = std::make_unique<CCatalogRead>(files.first());
        firstRead->Start();
    }
    CQuandrelDlg dlg;
    m_pMainWnd = &dlg;
    setWindowIcon(dlg.m_hIcon);
    if (!files.isEmpty()) {
        dlg.AdoptStartedRead(std::move(firstRead));
        QTimer::singleShot(0, &dlg, [&dlg, files] { dlg.LoadFiles(files); });
    }
    dlg.exec();
    m_pMainWnd = nullptr;
    return false;
}

QStringList CQuandrelApp::CatalogArguments(const QStringList& arguments)
{
    QStringList files;
    bool bOptions = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (bOptions && argument == QLatin1String("--")) {
            bOptions = false;
            continue;
        }
        if (bOptions && argument.startsWith(QLatin1Char('-')))
            continue;
        files << QFileInfo(argument).absoluteFilePath();
    }
    return files;
}
