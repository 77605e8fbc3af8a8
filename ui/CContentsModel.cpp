/*
 * Holds the contents list's rows in one vector and serves them to a table view, making each
 * column's text on request: name and extension come from one string split at nameLength, size and
 * date are formatted per call. Rows arrive either in bulk between BeginFill and EndFill under a
 * single model reset, or one at a time with insert signals. Each appended row takes the next order
 * number; ApplySort first restores that order and then permutes the vector in place for the chosen
 * column, while SortRows keeps persistent indexes on the same records by their POSITION.
 */
#include "ui/CContentsModel.h"

#include "platform/textformat.h"
#include "ui/CIconTable.h"
#include "ui/ListColumns.h"

#include <QHash>

#include <algorithm>
#include <string_view>

CContentsModel::CContentsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CContentsModel::SetColumns(qint32 mode, const QStringList& headings)
{
    // The sort column is dropped with the old columns, since an index of one set can name a
    // different column in the other.
    beginResetModel();
    m_rows.clear();
    m_headings = headings;
    m_nMode = mode;
    m_nSortColumn = -1;
    endResetModel();
}

void CContentsModel::Clear()
{
    // No reset when already empty, so views keep their state when nothing changes.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CContentsModel::BeginFill()
{
    // The reset opened here closes only in EndFill: every BeginFill needs its EndFill, and views
    // must not read the model in between.
    beginResetModel();
    m_bFilling = true;
    m_rows.clear();
    m_nNextOrder = 0;
}

void CContentsModel::AppendRow(Row&& row)
{
    // Rows appended outside a fill also take the next number, so they follow the filled rows in
    // the appended order.
    row.order = m_nNextOrder++;
    // Inside a fill the open reset already covers the new row; outside one, the view is told of a
    // single row inserted at the end.
    if (m_bFilling) {
        m_rows.append(std::move(row));
        return;
    }
    const int at = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.append(std::move(row));
    endInsertRows();
}

void CContentsModel::EndFill()
{
    m_bFilling = false;
    // Sorting before endResetModel means the view first sees the rows in their final order.
    ApplySort();
    endResetModel();
}

void CContentsModel::SortRows(int column, Qt::SortOrder order)
{
    // A column beyond the current set falls back to -1, the appended order; -1 itself passes
    // unchanged.
    m_nSortColumn = column < columnCount() ? column : -1;
    m_sortOrder = order;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current row) are remembered by their record's POSITION, since
    // sorting moves the rows under them.
    const QModelIndexList before = persistentIndexList();
    QVector<POSITION> positions;
    for (const QModelIndex& index : before)
        positions.append(m_rows.at(index.row()).position);
    ApplySort();
    // Selections and the current row follow their records.
    QHash<POSITION, int> rowOf;
    if (!before.isEmpty()) {
        for (int row = 0; row < m_rows.size(); ++row)
            rowOf.insert(m_rows.at(row).position, row);
    }
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOf.value(positions.at(i), -1), before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CContentsModel::ApplySort()
{
    // The own order first: it is the order for column -1, and rows that compare equal keep it.
    const auto byOrder = [](const Row& a, const Row& b) { return a.order < b.order; };
    // Skipped when the rows are already in appended order, as after a fill with no sort column.
    if (!std::is_sorted(m_rows.begin(), m_rows.end(), byOrder))
        std::sort(m_rows.begin(), m_rows.end(), byOrder);
    if (m_nSortColumn < 0)
        return;
    const int count = static_cast<int>(m_rows.size());
    std::vector<int> shown;
    {
        const auto isFolder = [this](int i) { return m_rows.at(i).bFolder; };
        const int column = m_nSortColumn;
        // Column 0 is the name in both sets; column 1 is the extension only in the file set, where
        // in the disk set it is the size.
        if (column == 0 || (m_nMode == LIST_MODE_FILES && column == 1)) {
            // Names and extensions regardless of case: folded once, then compared as they are,
            // folders first and ties in the own order (the row index).
            std::vector<QString> folded(static_cast<size_t>(count));
            // bFile is false for folders, so folders come first; text views either the row's own
            // string or its copy in folded, which must stay alive until the sort below ends.
            struct CKey {
                bool bFile;
                std::u16string_view text;
                int row;
            };
            std::vector<CKey> keys(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                const Row& r = m_rows.at(i);
                QStringView text = QStringView(r.text);
                // A file with no extension sorts by empty text, so in ascending order it leads its
                // group in the extension column.
                text = column == 0 ? text.left(r.nameLength)
                                   : (r.bExtension ? text.mid(r.nameLength + 1) : QStringView());
                // Most names need no folding (no capitals, plain ASCII): no copy for them.
                const bool bFolded = std::all_of(text.begin(), text.end(), [](QChar c) {
                    return c.unicode() < 0x80 && (c.unicode() < 'A' || c.unicode() > 'Z');
                });
                if (!bFolded) {
                    // For example "Readme" becomes "readme" and sorts between "read" and "report".
                    folded[static_cast<size_t>(i)] = text.toString().toCaseFolded();
                    text = folded[static_cast<size_t>(i)];
                }
                keys[static_cast<size_t>(i)] = {
                    !r.bFolder, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())),
                    i};
            }
            const bool bDescending = m_sortOrder == Qt::DescendingOrder;
            // Folders precede files in both directions; only the text test is reversed for
            // descending order, and equal texts keep the appended order in both, so the result is
            // stable without stable_sort.
            std::sort(keys.begin(), keys.end(), [bDescending](const CKey& a, const CKey& b) {
                if (a.bFile != b.bFile)
                    return b.bFile;
                // A comparison of UTF-16 code units, not of the locale: a folded "Z" sorts after
                // "a", but an accented letter such as "é" sorts after every ASCII letter.
                const int order = a.text.compare(b.text);
                if (order != 0)
                    return bDescending ? order > 0 : order < 0;
                return a.row < b.row;
            });
            shown.resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                shown[i] = keys[i].row;
        } else if (column == SizeColumn()) {
            shown = SortedRowOrder(count, isFolder, [this](int a, int b) { return m_rows.at(a).size < m_rows.at(b).size; },
                                   m_sortOrder);
        } else {
            // Any other column is the date: column 2 of the disk set, column 3 of the file set.
            shown = SortedRowOrder(count, isFolder, [this](int a, int b) { return m_rows.at(a).time < m_rows.at(b).time; },
                                   m_sortOrder);
        }
    }
    // Row i goes where `shown` says, in place, one cycle of the permutation at a time.
    std::vector<bool> placed(static_cast<size_t>(count), false);
    // shown[to] names the row that must land at to. With shown {2,0,1}: row 0 is held, row 2 moves
    // to 0, row 1 to 2, and the held row 0 to 1, giving rows 2, 0, 1 in one cycle.
    for (int start = 0; start < count; ++start) {
        if (placed[static_cast<size_t>(start)])
            continue;
        Row held = std::move(m_rows[start]);
        int to = start;
        for (;;) {
            placed[static_cast<size_t>(to)] = true;
            const int from = shown[static_cast<size_t>(to)];
            if (from == start)
                break;
            m_rows[to] = std::move(m_rows[from]);
            to = from;
        }
        m_rows[to] = std::move(held);
    }
}

void CContentsModel::RemoveRows(QVector<int> rows)
{
    // Sorted so that neighbouring numbers form ranges; callers may pass the rows in any order.
    std::sort(rows.begin(), rows.end());
    // From the last row up, one contiguous range at a time, so earlier indices stay right.
    int i = static_cast<int>(rows.size()) - 1;
    // With rows {1,2,5}: first row 5 alone is removed, then rows 1 to 2 as one range, so the
    // second removal never sees shifted indices.
    while (i >= 0) {
        const int last = rows[i];
        int first = last;
        while (i > 0 && rows[i - 1] == first - 1)
            first = rows[--i];
        --i;
        // A range reaching outside the rows is skipped whole.
        if (first < 0 || last >= m_rows.size())
            continue;
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
    }
}

void CContentsModel::SetRowTexts(int row, const Row& shown)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Only the texts change; position, icon, size, date and order stay, so the row keeps its place
    // until the next sort.
    Row& target = m_rows[row];
    target.text = shown.text;
    target.nameLength = shown.nameLength;
    target.bExtension = shown.bExtension;
    // Every column is reported, since the extension column derives from the same text as the name.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int CContentsModel::FindRow(POSITION position) const
{
    // A linear scan returning the first row with that POSITION.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).position == position)
            return row;
    }
    return -1;
}

int CContentsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CContentsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant CContentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    int column = index.column();
    if (role == Qt::DecorationRole) {
        if (column != 0 || !m_pImageList)
            return {};
        // Only column 0 carries an icon, and only once an icon table is set.
        return m_pImageList->Icon(row.image);
    }
    if (role == Qt::TextAlignmentRole) {
        if (column == SizeColumn())
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // A label edit starts with the whole name, the part shown selected.
    if (role == Qt::EditRole)
        return column == 0 ? row.text : QVariant();
    if (role == SelectedLengthRole)
        return column == 0 ? QVariant(row.nameLength) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    if (column == 0)
        return row.Name();
    // Both sets end with "Size", "Date"; the file set has "Ext" in between.
    if (m_nMode == LIST_MODE_FILES) {
        if (column == 1)
            return row.Extension();
        --column;
    }
    if (column == 1)
        return FormatSizeGrouped(row.size);
    if (column == 2) {
        // Files and folders hold UTC, disks local time.
        return m_nMode == LIST_MODE_FILES ? FormatFileTimeLocal(row.time) : FormatFileTime(row.time);
    }
    return {};
}

QVariant CContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings.at(section);
    if (role == Qt::TextAlignmentRole) {
        // The size header is right-aligned like its cells.
        const Qt::Alignment horizontal = section == SizeColumn() ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags CContentsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the name column is editable.
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}
