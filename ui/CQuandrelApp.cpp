#include "ui/CQuandrelApp.h"

#include "ui/CQuandrelDlg.h"

CQuandrelApp::CQuandrelApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quandrel"));
    setApplicationVersion(QStringLiteral("0.2.0.0"));
    setDesktopFileName(QStringLiteral("quandrel"));
}

bool CQuandrelApp::InitInstance()
{
    CQuandrelDlg dlg;
    m_pMainWnd = &dlg;
    setWindowIcon(dlg.m_hIcon);
    dlg.exec();
    m_pMainWnd = nullptr;
    return false;
}
