/*
 * Keeps the last title and mark passed to Qt and skips repeats. The first SetTitle always passes,
 * and each pass counts in m_nQtCalls.
 */
#include "ui/CWindowTitle.h"

#include <QWidget>

void CWindowTitle::SetTitle(const QString& title)
{
    if (m_bTitleSet && title == m_strTitle)
        return;
    m_strTitle = title;
    m_bTitleSet = true;
    ++m_nQtCalls;
    m_pWindow->setWindowTitle(title);
}

void CWindowTitle::SetModified(bool bModified)
{
    if (bModified == m_bModified)
        return;
    m_bModified = bModified;
    ++m_nQtCalls;
    m_pWindow->setWindowModified(bModified);
}
