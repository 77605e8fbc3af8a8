#pragma once
// CQuandrelApp: the application object. It runs the main window modally; the program ends when
// the window closes. No command-line arguments are read.

#include <QApplication>

class CQuandrelDlg;

class CQuandrelApp : public QApplication
{
    Q_OBJECT

  public:
    CQuandrelApp(int& argc, char** argv);

    // Shows the main window and returns when it has closed. Returns false: nothing runs after it.
    bool InitInstance();

    CQuandrelDlg* m_pMainWnd = nullptr; // the main window while it is up
};
