#pragma once
// CQuandrelApp: the application object. It runs the main window modally; the program ends when
// the window closes. Catalog files named on the command line (quandrel [CATALOG...]) are loaded
// once the window is up, as Load loads them.

#include <QApplication>

class CQuandrelDlg;

class CQuandrelApp : public QApplication
{
    Q_OBJECT

  public:
    CQuandrelApp(int& argc, char** argv);

    // Shows the main window and returns when it has closed. Returns false: nothing runs after it.
    bool InitInstance();

    // The catalog files among the arguments (the program's name first), as absolute paths in
    // their order; options (starting with '-') are skipped, everything after "--" is a file.
    static QStringList CatalogArguments(const QStringList& arguments);

    CQuandrelDlg* m_pMainWnd = nullptr; // the main window while it is up
};
