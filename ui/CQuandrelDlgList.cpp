// CQuandrelDlg: the contents list and the status bar. The list shows the direct contents of the
// selected tree node and is filled again from the item list on every selection change.

#include "ui/CQuandrelDlg.h"

#include "platform/textformat.h"
#include "ui/CIconTable.h"
#include "ui/Prompter.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

CContentsModel::Row CQuandrelDlg::MakeRow(POSITION position, const TItem& item) const
{
    CContentsModel::Row row;
    row.position = position;
    row.text = item.name;
    row.nameLength = static_cast<qint32>(row.text.size());
    row.size = item.size;
    row.time = item.time;
    row.bFolder = item.kind == ITEM_FOLDER;
    if (m_nListMode == LIST_MODE_DISKS) {
        row.image = GetFileIconIndex(item.kind, QString(), false, 0);
    } else if (item.kind == ITEM_FILE) {
        // The extension is shown in its own column, the name without it; the icon follows
        // from the extension alone.
        const qsizetype dot = FindExtensionDot(row.text);
        if (dot >= 0) {
            row.nameLength = static_cast<qint32>(dot);
            row.bExtension = true;
        }
        row.image = CIconTable::Instance().FileIconForExtension(dot >= 0 ? QStringView(row.text).mid(dot + 1)
                                                                         : QStringView());
    } else {
        row.image = GetFileIconIndex(item.kind, row.text, true, 0);
    }
    return row;
}

void CQuandrelDlg::FillContentsList()
{
    const POSITION selected = NodePosition(m_tree->currentItem());
    if (!selected) {
        // No node (the last one was deleted) or a node without a record: nothing to show, and
        // no row may keep a position.
        SetStatusText(QString());
        m_listModel->Clear();
        return;
    }
    const TItem parent = m_itemList.GetAt(selected);
    SetStatusText(FormatSizeSummary(parent.size));

    const qint32 wantedMode = parent.level == 0 ? LIST_MODE_DISKS : LIST_MODE_FILES;
    if (m_nListMode != wantedMode)
        SetListColumns(wantedMode, true);

    // Disks of a catalog in one pass; folders, then files of a disk or folder in two. Each pass
    // walks the parent's run and takes the records one level down.
    const qint32 childLevel = parent.level + 1;
    const int passes = m_nListMode == LIST_MODE_DISKS ? 1 : 2;
    m_listModel->BeginFill();
    for (int pass = 0; pass < passes; ++pass) {
        const qint32 skippedKind = pass == 0 ? ITEM_FILE : ITEM_FOLDER;
        for (POSITION pos = m_itemList.Next(selected); pos;) {
            const POSITION current = pos;
            const TItem& item = m_itemList.GetNext(pos);
            if (item.level < childLevel)
                break;
            if (item.kind == skippedKind || item.level > childLevel)
                continue;
            m_listModel->AppendRow(MakeRow(current, item));
        }
    }
    m_listModel->EndFill();

    if (m_nListMode == LIST_MODE_FILES) {
        // The extension column fits the longest extension listed.
        int longestRow = -1;
        qsizetype longest = 0;
        for (int row = 0; row < m_listModel->rowCount(); ++row) {
            const CContentsModel::Row& r = m_listModel->RowAt(row);
            const qsizetype length = r.bExtension ? r.text.size() - r.nameLength - 1 : 0;
            if (length > longest) {
                longest = length;
                longestRow = row;
            }
        }
        FitListColumn(1, longestRow >= 0 ? m_listModel->RowAt(longestRow).Extension() : QString());
    }
}

void CQuandrelDlg::OnTreeSelChanged()
{
    FillContentsList();
    UpdateStartAt();
}

void CQuandrelDlg::OnListItemChanged()
{
    // Selecting rows changes nothing else: the status bar keeps the tree node's size.
}

void CQuandrelDlg::OnListOpenRow(int nRow)
{
    if (nRow < 0 || nRow >= m_listModel->rowCount())
        return;
    // Disks and folders have nodes under the selected one; files have none.
    if (QTreeWidgetItem* node = FindChildNode(m_tree->currentItem(), m_listModel->PositionAt(nRow))) {
        node->parent()->setExpanded(true);
        SelectNode(node);
        // The first row of what was opened is current and selected, so that Enter goes deeper.
        if (m_listModel->rowCount() > 0) {
            const QModelIndex first = m_listModel->index(0, 0);
            m_list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
            m_list->scrollTo(first);
        }
    }
}

void CQuandrelDlg::OnGoToParent()
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current || !current->parent())
        return;
    SelectNode(current->parent());
    // The node left behind is the current row, so that Enter goes back into it.
    const int row = m_listModel->FindRow(NodePosition(current));
    if (row >= 0) {
        const QModelIndex index = m_listModel->index(row, 0);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_list->scrollTo(index);
    }
}

void CQuandrelDlg::OnListKeyDown(int nKey)
{
    QVector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());

    if (nKey == Qt::Key_Delete) {
        if (rows.isEmpty())
            return;
        QVector<POSITION> asked;
        for (const int row : rows)
            asked.append(m_listModel->PositionAt(row));
        if (!AskDeleteSelected(asked))
            return;
        if (!rows.isEmpty()) {
            QVector<POSITION> positions;
            for (const int row : rows)
                positions.append(m_listModel->PositionAt(row));
            // Rows first, so no row outlives its record; then each record with its run and
            // the node of a disk or folder. The rows are direct children of the selected node,
            // so their runs never overlap.
            m_listModel->RemoveRows(rows);
            QTreeWidgetItem* parentNode = m_tree->currentItem();
            {
                const QSignalBlocker blocker(m_tree);
                for (const POSITION position : positions)
                    RemoveRecordRun(position, FindChildNode(parentNode, position), parentNode);
            }
            if (const POSITION parentPos = NodePosition(parentNode))
                SetStatusText(FormatSizeSummary(m_itemList.GetAt(parentPos).size));
            Q_EMIT CatalogsChanged();
        }
        m_document.SetModified(true);
    } else if (nKey == Qt::Key_F2) {
        // Only a rename that changes the name marks the document (RenameRecord).
        if (!rows.isEmpty())
            m_list->edit(m_listModel->index(rows.first(), 0));
    }
}

void CQuandrelDlg::OnListEndLabelEdit(int nRow, const QString& text)
{
    if (nRow < 0 || nRow >= m_listModel->rowCount())
        return;
    const POSITION position = m_listModel->PositionAt(nRow);
    const TItem record = m_itemList.GetAt(position);
    // The edit held the whole name, extension included: the text typed is the new name. A
    // file's name cannot be empty.
    const QString& name = text;
    if (name == record.name || (record.kind == ITEM_FILE && name.isEmpty())) {
        // Same name: still show the label as the row shows it.
        m_listModel->SetRowTexts(nRow, MakeRow(position, record));
        return;
    }
    RenameRecord(position, name);
}
