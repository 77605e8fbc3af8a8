#pragma once
// CWindowTitle: the one place that sets a top-level window's title and its modified mark.
//
// Every call of QWidget::setWindowModified re-sets the title properties of the window, even when
// nothing changes, and a window manager handles each such change on its own: thousands of them
// (one per tree node made) kept the desktop busy for minutes. Here the title and the mark reach
// Qt only when their value changes.

#include <QString>

class QWidget;

class CWindowTitle
{
  public:
    explicit CWindowTitle(QWidget* pWindow) : m_pWindow(pWindow) {}
    // The title, with the "[*]" placeholder where the modified mark goes.
    void SetTitle(const QString& title);
    void SetModified(bool bModified);
    bool IsModified() const { return m_bModified; }
    // How many times the title or the mark was passed to Qt so far.
    int QtCalls() const { return m_nQtCalls; }

  private:
    QWidget* m_pWindow;
    QString m_strTitle;
    bool m_bTitleSet = false;
    bool m_bModified = false;
    int m_nQtCalls = 0;
};
