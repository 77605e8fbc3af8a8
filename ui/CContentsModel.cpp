#include "ui/CContentsModel.h"

#include "platform/textformat.h"
#include "ui/CIconTable.h"

#include <algorithm>

CContentsModel::CContentsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CContentsModel::SetColumns(qint32 mode, const QStringList& headings)
{
    beginResetModel();
    m_rows.clear();
    m_headings = headings;
    m_nMode = mode;
    endResetModel();
}

void CContentsModel::Clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CContentsModel::BeginFill()
{
    beginResetModel();
    m_bFilling = true;
    m_rows.clear();
}

void CContentsModel::AppendRow(Row&& row)
{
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
    endResetModel();
}

void CContentsModel::RemoveRows(QVector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    // From the last row up, one contiguous range at a time, so earlier indices stay right.
    int i = static_cast<int>(rows.size()) - 1;
    while (i >= 0) {
        const int last = rows[i];
        int first = last;
        while (i > 0 && rows[i - 1] == first - 1)
            first = rows[--i];
        --i;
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
    Row& target = m_rows[row];
    target.text = shown.text;
    target.nameLength = shown.nameLength;
    target.bExtension = shown.bExtension;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int CContentsModel::FindRow(POSITION position) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).position == position)
            return row;
    }
    return -1;
}

int CContentsModel::rowCount(const QModelIndex& parent) const
{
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
        return m_pImageList->Icon(row.image);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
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
        return FormatSize(row.size);
    if (column == 2)
        return FormatFileTime(row.time);
    return {};
}

QVariant CContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings.at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CContentsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}
