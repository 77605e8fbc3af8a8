#pragma once
// Helpers shared by the contents list and the find results: columns that fit their values, and
// sorting by a click on a column heading.

#include <QObject>
#include <QString>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

class QAbstractItemView;
class QHeaderView;

// Pixels a column of `view` needs to show `text` without clipping (cell margins included).
int FitColumnWidth(const QAbstractItemView* view, const QString& text);
// The widest size a column is made for: 13 digits, grouped as the locale groups them.
QString SizeColumnSample();
// The widest date text ("2006-08-14 03:33:20" in the widest digits).
QString DateColumnSample();

// Clicking a heading sorts by that column, ascending; a second click descending; a third click
// returns to the list's own order. The header shows the state; `sort` applies it (column -1:
// the own order).
class CHeaderSortCycle : public QObject
{
    Q_OBJECT

  public:
    using SortFunction = std::function<void(int nColumn, Qt::SortOrder order)>;
    CHeaderSortCycle(QHeaderView* header, SortFunction sort);

    // Back to the own order without sorting (the rows were replaced in that order).
    void Reset();

  private:
    void OnSectionClicked(int nColumn);

    QHeaderView* m_header;
    SortFunction m_sort;
    int m_nColumn = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

// The row order of a sorted list of `count` rows: folders before files, then by `less` in the
// direction asked, rows that compare equal in their own order. Returns the own index of each
// shown row.
template <class IsFolder, class Less>
std::vector<int> SortedRowOrder(int count, IsFolder isFolder, Less less, Qt::SortOrder order)
{
    std::vector<int> rows(static_cast<size_t>(count));
    std::iota(rows.begin(), rows.end(), 0);
    const bool bDescending = order == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const bool folderA = isFolder(a);
        const bool folderB = isFolder(b);
        if (folderA != folderB)
            return folderA;
        return bDescending ? less(b, a) : less(a, b);
    });
    return rows;
}
