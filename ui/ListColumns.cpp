/*
 * Column widths are fitted to sample texts drawn in the widest digits. CHeaderSortCycle turns
 * heading clicks into a three-step sort that it hands to a callback.
 */
#include "ui/ListColumns.h"

#include "platform/textformat.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>

int FitColumnWidth(const QAbstractItemView* view, const QString& text)
{
    // The cell's text margins on both sides, and a little air so that nothing is elided.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The width is the text plus two margins plus 8 pixels. With a margin of 2, text 100 pixels
    // wide needs 112.
    return view->fontMetrics().horizontalAdvance(text) + 2 * margin + 8;
}

QString SizeColumnSample()
{
    return FormatSizeGrouped(8888888888888LL);
}

QString DateColumnSample()
{
    return QStringLiteral("8888-88-88 88:88:88");
}

CHeaderSortCycle::CHeaderSortCycle(QHeaderView* header, SortFunction sort)
    : QObject(header), m_header(header), m_sort(std::move(sort))
{
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &CHeaderSortCycle::OnSectionClicked);
}

void CHeaderSortCycle::Reset()
{
    // Reset does not call the callback.
    m_nColumn = -1;
    m_header->setSortIndicatorShown(false);
}

void CHeaderSortCycle::OnSectionClicked(int nColumn)
{
    // Clicking column 2 three times gives ascending, then descending, then -1. A click on another
    // column always starts it ascending.
    if (nColumn != m_nColumn) {
        m_nColumn = nColumn;
        m_order = Qt::AscendingOrder;
    } else if (m_order == Qt::AscendingOrder) {
        m_order = Qt::DescendingOrder;
    } else {
        m_nColumn = -1;
    }
    if (m_nColumn >= 0) {
        m_header->setSortIndicator(m_nColumn, m_order);
        m_header->setSortIndicatorShown(true);
    } else {
        m_header->setSortIndicatorShown(false);
    }
    // The callback runs on every click, with -1 for the own order.
    m_sort(m_nColumn, m_order);
}
