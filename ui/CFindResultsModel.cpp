/*
 * Holds a search's hits in the order they were found and presents them as table rows through
 * m_shown, a list of hit indices that ApplySort rebuilds from the sort column and order. SetHits
 * and Clear replace the whole hit vector inside a model reset and hand the old one back. SortHits
 * only reorders m_shown and moves persistent indices so that selections follow their hits. data
 * and HitAt go from row to m_shown to m_hits, so m_shown must be rebuilt whenever m_hits changes,
 * before the reset ends.
 */
#include "ui/CFindResultsModel.h"

#include "ui/ListColumns.h"

CFindResultsModel::CFindResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

std::vector<TSearchHit> CFindResultsModel::SetHits(std::vector<TSearchHit>&& hits)
{
    beginResetModel();
    std::vector<TSearchHit> old;
    // The old hits stay whole in `old` for the caller; ApplySort runs before endResetModel, so
    // views never read an order built for the previous hits.
    old.swap(m_hits);
    m_hits = std::move(hits);
    ApplySort();
    endResetModel();
    return old;
}

void CFindResultsModel::SortHits(int column, Qt::SortOrder order)
{
    m_nSortColumn = column;
    m_sortOrder = order;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent row is turned into the hit it shows before m_shown changes: hitOf[i] is the
    // hit under before[i].
    const QModelIndexList before = persistentIndexList();
    std::vector<int> hitOf;
    for (const QModelIndex& index : before)
        hitOf.push_back(m_shown.at(static_cast<size_t>(index.row())));
    ApplySort();
    // rowOf inverts the new order. Example: m_shown goes from [2,0,1] to [0,1,2]; a selection on
    // row 0 showed hit 2, rowOf[2] is 2, so it moves to row 2 and keeps its column.
    std::vector<int> rowOf(m_hits.size());
    for (size_t row = 0; row < m_shown.size(); ++row)
        rowOf[static_cast<size_t>(m_shown[row])] = static_cast<int>(row);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOf[static_cast<size_t>(hitOf[static_cast<size_t>(i)])], before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CFindResultsModel::ApplySort()
{
    const int count = static_cast<int>(m_hits.size());
    const auto hit = [this](int i) -> const TSearchHit& { return m_hits[static_cast<size_t>(i)]; };
    // With no sort column nothing counts as a folder, so list order is not regrouped.
    const auto isFolder = [&](int i) { return m_nSortColumn >= 0 && hit(i).kind == ITEM_FOLDER; };
    // Builds a case-insensitive comparator for any QString field of a hit; it holds `hit` by
    // reference, so it is only usable during this call.
    const auto byText = [&](QString TSearchHit::*field) {
        return [&hit, field](int a, int b) {
            return QString::compare(hit(a).*field, hit(b).*field, Qt::CaseInsensitive) < 0;
        };
    };
    switch (m_nSortColumn) {
    case FIND_COLUMN_NAME:
        m_shown = SortedRowOrder(
            count, isFolder,
            [&hit](int a, int b) {
                // name is not one of the QString fields byText takes; its View() is compared
                // instead, also ignoring case.
                return QAnyStringView::compare(hit(a).name.View(), hit(b).name.View(), Qt::CaseInsensitive) < 0;
            },
            m_sortOrder);
        break;
    case FIND_COLUMN_PATH:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::path), m_sortOrder);
        break;
    case FIND_COLUMN_DISK:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::disk), m_sortOrder);
        break;
    case FIND_COLUMN_CATALOG:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::catalog), m_sortOrder);
        break;
    case FIND_COLUMN_SIZE:
        m_shown = SortedRowOrder(count, isFolder, [&](int a, int b) { return hit(a).size < hit(b).size; },
                                 m_sortOrder);
        break;
    case FIND_COLUMN_DATE:
        m_shown = SortedRowOrder(count, isFolder, [&](int a, int b) { return hit(a).time < hit(b).time; },
                                 m_sortOrder);
        break;
    default:
        // Column -1 and any unknown column fall back to list order, ascending whatever m_sortOrder
        // holds.
        m_shown = SortedRowOrder(count, isFolder, [](int a, int b) { return a < b; }, Qt::AscendingOrder);
        break;
    }
}

std::vector<TSearchHit> CFindResultsModel::Clear()
{
    // Nothing to reset: views are not told of a change, and an empty vector is returned.
    if (m_hits.empty())
        return {};
    beginResetModel();
    std::vector<TSearchHit> old;
    old.swap(m_hits);
    m_shown.clear();
    endResetModel();
    return old;
}

int CFindResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

int CFindResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FIND_COLUMN_COUNT;
}

QVariant CFindResultsModel::data(const QModelIndex& index, int role) const
{
    // HitAt uses at(), so rows past the end are turned away here instead of throwing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return FindHitData(HitAt(index.row()), index.column(), role);
}

QVariant CFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return FindColumnHeader(section, orientation, role);
}

Qt::ItemFlags CFindResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No ItemIsEditable: result rows can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
