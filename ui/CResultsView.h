#pragma once
// CResultsView: the list of records found, as the find panel and the duplicates panel show it:
// the columns and what a hit shows in each, the view's set-up, the sort by a click on a heading,
// and the activation of a hit. CStatusLine: the line of a panel that tells how its search went.

#include "model/search.h"

#include <QLabel>
#include <QTreeView>
#include <QVariant>

#include <functional>

class QAbstractItemModel;

// Columns of a results list.
enum : int {
    FIND_COLUMN_NAME = 0,
    FIND_COLUMN_PATH = 1,
    FIND_COLUMN_DISK = 2,
    FIND_COLUMN_CATALOG = 3,
    FIND_COLUMN_SIZE = 4,
    FIND_COLUMN_DATE = 5,
    FIND_COLUMN_COUNT = 6,
};

// What a results view shows of a hit in column FIND_COLUMN_* for a role (texts, the icon of the
// name), and the columns' headings; for the models of every panel that lists records found.
QVariant FindHitData(const TSearchHit& hit, int column, int role);
QVariant FindColumnHeader(int section, Qt::Orientation orientation, int role);

class CResultsView : public QTreeView
{
    Q_OBJECT

  public:
    // The hit an index shows; nullptr where there is none (a group's row, an invalid index).
    using HitLookup = std::function<const TSearchHit*(const QModelIndex& index)>;
    // The hit shown in a top-level row.
    using RowHit = std::function<const TSearchHit&(int row)>;

    // Shows `model` (columns FIND_COLUMN_*): one whole row selected at a time, no editing, small
    // icons, each column at its starting width. `hitAt` tells which rows show a hit.
    CResultsView(QAbstractItemModel* model, HitLookup hitAt, QWidget* parent);

    // The sum of the columns' starting widths.
    int NaturalWidth() const { return m_nNaturalWidth; }
    // Clicking a heading sorts by that column, a second click the other way, a third click back to
    // the list's own order (CHeaderSortCycle); `sort` applies it (column -1: the own order).
    void EnableSortCycle(std::function<void(int nColumn, Qt::SortOrder order)> sort);
    // Columns as wide as their longest value among the `nRows` top-level rows; the name takes the
    // spare width, a long path gives way.
    void FitColumns(int nRows, const RowHit& hitAt);

  Q_SIGNALS:
    // A row that shows a hit was activated (double-click or Enter).
    void HitActivated(const QModelIndex& index, const TSearchHit& hit);

  private:
    HitLookup m_hitAt;
    int m_nNaturalWidth = 0;
};

// A panel's status line: plain text, wrapped.
class CStatusLine : public QLabel
{
    Q_OBJECT

  public:
    explicit CStatusLine(QWidget* parent);
    // Shows `text`, in red for an error.
    void Show(const QString& text, bool bError);
};
