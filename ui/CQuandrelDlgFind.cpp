// CQuandrelDlg: the find panel's ties to the main window. "&Find..." opens the panel; a hit
// activated there is shown in the tree and the contents list by SelectRecord.

#include "ui/CQuandrelDlg.h"

#include "ui/CFindDialog.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace
{

// The node carrying `position`: found by descending the chain of its ancestors' records (root
// first) when the tree follows the levels, else by a walk over every node.
QTreeWidgetItem* FindNode(QTreeWidget* tree, const std::vector<POSITION>& chain)
{
    QTreeWidgetItem* node = nullptr;
    for (const POSITION position : chain) {
        QTreeWidgetItem* next = nullptr;
        const int count = node ? node->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = node ? node->child(i) : tree->topLevelItem(i);
            if (CQuandrelDlg::NodePosition(child) == position)
                next = child;
        }
        if (!next) {
            node = nullptr;
            break;
        }
        node = next;
    }
    if (node || chain.empty())
        return node;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (CQuandrelDlg::NodePosition(*it) == chain.back())
            return *it;
    }
    return nullptr;
}

} // namespace

CFindDialog* CQuandrelDlg::OpenFindPanel()
{
    auto* panel = findChild<CFindDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!panel)
        panel = new CFindDialog(this);
    panel->Open();
    return panel;
}

void CQuandrelDlg::OnFind()
{
    // "Find..." searches everything open: a limit left by "Find in this disk..." ends here.
    CFindDialog* panel = OpenFindPanel();
    if (panel->IsScoped())
        panel->SetScope(nullptr, QString());
}

// A record that has a row in a contents list (a disk, folder or file) is shown there: the node
// of the record holding it (its catalog, disk or folder) is selected, its ancestors expanded,
// and the record's row selected. A catalog, which has no row, gets its own node selected.
// So a folder found by a search is shown beside its siblings, as a file is.
//
// The position is trusted only once it has been met in the item list: a position held outside
// the list (a search hit, say) may have outlived its record.
bool CQuandrelDlg::SelectRecord(POSITION position)
{
    if (!position)
        return false;

    // One walk from the head keeps the records that hold the current one: each has a lower level
    // than the next, and the last is the holder of the record met.
    std::vector<POSITION> holders;
    std::vector<qint32> holderLevels;
    bool bFound = false;
    for (POSITION pos = m_itemList.GetHeadPosition(); pos; pos = m_itemList.Next(pos)) {
        const qint32 level = m_itemList.GetAt(pos).level;
        while (!holderLevels.empty() && holderLevels.back() >= level) {
            holders.pop_back();
            holderLevels.pop_back();
        }
        if (pos == position) {
            bFound = true;
            break;
        }
        holders.push_back(pos);
        holderLevels.push_back(level);
    }
    if (!bFound)
        return false;

    if (holders.empty()) {
        // A catalog (or a record before any catalog): its own node, when it has one.
        QTreeWidgetItem* node = FindNode(m_tree, {position});
        if (!node)
            return false;
        SelectNode(node);
        return true;
    }

    QTreeWidgetItem* node = FindNode(m_tree, holders);
    if (!node)
        return false;
    for (QTreeWidgetItem* above = node->parent(); above; above = above->parent())
        above->setExpanded(true);
    if (m_tree->currentItem() != node)
        SelectNode(node); // the selection change fills the list
    else if (m_listModel->FindRow(position) < 0)
        FillContentsList(); // a row taken out of the view comes back
    else
        m_tree->scrollToItem(node);

    const int row = m_listModel->FindRow(position);
    if (row >= 0) {
        const QModelIndex index = m_listModel->index(row, 0);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
    return true;
}

void CQuandrelDlg::OpenLibraryRecord(const QString& catalogFile, qint64 record)
{
    LoadFiles({catalogFile});
    if (m_document.CurrentFile() != catalogFile || m_itemList.IsEmpty())
        return; // not loaded: cancelled, or the file failed with its message
    POSITION pos = m_itemList.GetHeadPosition();
    for (qint64 n = 1; pos && n < record; ++n)
        pos = m_itemList.Next(pos);
    if (pos)
        SelectRecord(pos);
}
