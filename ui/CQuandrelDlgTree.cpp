// CQuandrelDlg: the catalog tree. Roots are catalogs, their children disks, and below each disk
// its folders as nested on the disk; files have no node.

#include "ui/CQuandrelDlg.h"

#include "platform/textformat.h"
#include "ui/CIconTable.h"
#include "ui/Prompter.h"

#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

// A node of the catalog tree. Its record and icon are members that data() answers, rather than
// item data: a load makes one node per folder, and each stored value costs an allocation and a
// search of the node's values.
class CCatalogNode final : public QTreeWidgetItem
{
  public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    CCatalogNode(const QString& text, QIcon icon, POSITION position)
        : QTreeWidgetItem(kType), m_icon(std::move(icon)), m_position(position)
    {
        setText(0, text);
    }
    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::DecorationRole)
            return m_icon;
        return QTreeWidgetItem::data(column, role);
    }

    QIcon m_icon;
    POSITION m_position;
};

} // namespace

POSITION CQuandrelDlg::NodePosition(const QTreeWidgetItem* node)
{
    if (!node || node->type() != CCatalogNode::kType)
        return nullptr;
    return static_cast<const CCatalogNode*>(node)->m_position;
}

static void SetNodePosition(QTreeWidgetItem* node, POSITION position)
{
    static_cast<CCatalogNode*>(node)->m_position = position;
}

QTreeWidgetItem* CQuandrelDlg::MakeTreeNode(int nImage, const QString& text, POSITION position)
{
    int image;
    int selectedImage;
    if (nImage <= 1) {
        image = GetFileIconIndex(ITEM_CATALOG, QString(), false, 0);
        selectedImage = GetFileIconIndex(ITEM_CATALOG, QString(), false, ICON_OPEN);
    } else {
        image = GetFileIconIndex(ITEM_FOLDER, text, true, 0);
        selectedImage = GetFileIconIndex(ITEM_FOLDER, text, true, ICON_OPEN);
    }

    auto* node = new CCatalogNode(text, CIconTable::Instance().NodeIcon(image, selectedImage), position);
    node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    if (nImage == 0) {
        QFont font = node->font(0);
        font.setBold(true);
        node->setFont(0, font);
    }
    return node;
}

QTreeWidgetItem* CQuandrelDlg::InsertTreeNode(int nImage, QTreeWidgetItem* parent, const QString& text,
                                              POSITION position, bool bVisible)
{
    QTreeWidgetItem* node = MakeTreeNode(parent ? nImage : 0, text, position);
    if (parent)
        parent->addChild(node);
    else
        m_tree->addTopLevelItem(node);
    if (bVisible)
        m_tree->scrollToItem(node);
    m_document.SetModified(true);
    return node;
}

QTreeWidgetItem* CQuandrelDlg::AddCatalogNode(const QString& text, POSITION position)
{
    QTreeWidgetItem* node = InsertTreeNode(0, nullptr, text, nullptr, true);
    if (!position)
        position = m_itemList.AddTail(NewCatalogItem(text));
    SetNodePosition(node, position);
    return node;
}

QTreeWidgetItem* CQuandrelDlg::AddDiskNode(QTreeWidgetItem* pCatalogNode, const QString& text,
                                           POSITION& rDiskPos, POSITION insertAfter)
{
    QTreeWidgetItem* node = InsertTreeNode(1, pCatalogNode, text, nullptr, true);
    if (!rDiskPos)
        rDiskPos = m_itemList.InsertAfter(insertAfter, NewDiskItem(text));
    SetNodePosition(node, rDiskPos);
    return node;
}

POSITION CQuandrelDlg::AddFolderNodes(QTreeWidgetItem* parent, POSITION position, qint32 nLevel)
{
    // One entry per folder level open; a loop rather than recursion, so that any depth of
    // nesting fits in the stack.
    struct CLevel {
        QTreeWidgetItem* parent; // where this level's folders go
        qint32 nLevel;
        QTreeWidgetItem* last; // the folder of this level made last; deeper folders go under it
    };
    std::vector<CLevel> levels{{parent, nLevel, parent}};
    while (position) {
        const TItem& item = m_itemList.GetAt(position);
        if (item.level == 0 || item.level == 1)
            return position; // the disk's run has ended
        if (item.kind == ITEM_FOLDER) {
            const CLevel top = levels.back();
            if (item.level > top.nLevel) {
                // Contents of the folder made last, looked at again at their own level.
                levels.push_back({top.last, item.level, top.last});
                continue;
            }
            if (item.level < top.nLevel) {
                if (levels.size() == 1)
                    return position; // the run of the folder that called this level has ended
                levels.pop_back();
                continue;
            }
            levels.back().last = InsertTreeNode(top.nLevel, top.parent, item.name, position, false);
        }
        position = m_itemList.Next(position);
    }
    return nullptr;
}

void CQuandrelDlg::BuildCatalogNodes(POSITION first)
{
    // Each catalog's branch is made beneath a node that is not in the view yet, and goes in whole
    // at the end: the view then handles one insertion per catalog instead of one per folder
    // (each of which, in a real window, cost a round trip to the display).
    std::vector<QTreeWidgetItem*> made;
    QTreeWidgetItem* catalogNode = nullptr;
    QTreeWidgetItem* diskNode = nullptr; // a new catalog does not reset it
    try {
        POSITION position = first;
        while (position) {
            const TItem& item = m_itemList.GetAt(position);
            if (item.kind == ITEM_FOLDER && diskNode) {
                const POSITION stop = AddFolderNodes(diskNode, position, item.level);
                // A folder record with level 0 or 1 (hand-edited file) makes no progress there;
                // step over it so the walk always moves on.
                position = stop == position ? m_itemList.Next(position) : stop;
                continue;
            }
            if (item.kind == ITEM_CATALOG) {
                catalogNode = MakeTreeNode(0, item.name, position);
                made.push_back(catalogNode);
            } else if (item.kind == ITEM_DISK && catalogNode) {
                diskNode = MakeTreeNode(1, item.name, position);
                catalogNode->addChild(diskNode);
            }
            position = m_itemList.Next(position);
        }
    } catch (...) {
        for (QTreeWidgetItem* node : made)
            DeleteTreeNode(node);
        throw;
    }
    if (made.empty())
        return;
    m_tree->addTopLevelItems(QList<QTreeWidgetItem*>(made.begin(), made.end()));
    m_document.SetModified(true);
    // The disks of every catalog read are in view, as when they were added one by one.
    for (QTreeWidgetItem* node : made)
        node->setExpanded(true);
    SelectNode(made.back());
}

void CQuandrelDlg::DeleteTreeNode(QTreeWidgetItem* node)
{
    // Taken out of the view first (Qt walks the branch without recursion there), then freed
    // leaves first: each node deleted has no children left, and as the first child of its
    // parent it is found and unlinked at once.
    if (QTreeWidgetItem* parent = node->parent())
        parent->takeChild(parent->indexOfChild(node));
    else if (QTreeWidget* tree = node->treeWidget())
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(node));
    QTreeWidgetItem* current = node;
    for (;;) {
        if (current->childCount() > 0) {
            current = current->child(0);
            continue;
        }
        QTreeWidgetItem* parent = current == node ? nullptr : current->parent();
        delete current;
        if (!parent)
            return;
        current = parent;
    }
}

void CQuandrelDlg::ExpandBranch(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // The view lays out expanded nodes recursively, one call per level: expanding a branch of
    // any depth at once could overflow the stack, so one press opens a bounded number of levels.
    int depth = 0;
    for (const QTreeWidgetItem* above = node->parent(); above; above = above->parent())
        ++depth;
    const int levels = std::min(kMaxExpandLevels, kMaxExpandedDepth - depth);
    if (levels <= 0)
        return;
    m_tree->expandRecursively(m_tree->indexFromItem(node), levels);
}

void CQuandrelDlg::SelectNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    m_tree->setCurrentItem(node);
    m_tree->scrollToItem(node, QAbstractItemView::PositionAtTop);
}

QTreeWidgetItem* CQuandrelDlg::FindChildNode(QTreeWidgetItem* parent, POSITION position)
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (NodePosition(child) == position)
            return child;
    }
    return nullptr;
}

void CQuandrelDlg::RemoveRecordRun(POSITION position, QTreeWidgetItem* node, QTreeWidgetItem* ancestor)
{
    // The sizes above keep adding up: every ancestor loses what the removed run held.
    const qint64 removed = m_itemList.GetAt(position).size;
    for (QTreeWidgetItem* above = ancestor; above; above = above->parent()) {
        const POSITION abovePos = NodePosition(above);
        if (!abovePos)
            continue;
        TItem record = m_itemList.GetAt(abovePos);
        record.size -= removed;
        m_itemList.SetAt(abovePos, record);
    }
    // Nodes first, so that no node ever carries the position of a removed record.
    if (node)
        DeleteTreeNode(node);
    RemoveRun(m_itemList, position);
}

void CQuandrelDlg::RenameRecord(POSITION position, const QString& name)
{
    TItem record = m_itemList.GetAt(position);
    record.name = name;
    m_itemList.SetAt(position, record);
    m_document.SetModified(true);

    // The node, when the record has one: the selected node itself, or one of its children when
    // the name came from the contents list.
    QTreeWidgetItem* current = m_tree->currentItem();
    QTreeWidgetItem* node = NodePosition(current) == position ? current : FindChildNode(current, position);
    if (node && node->text(0) != name)
        node->setText(0, name);

    const int row = m_listModel->FindRow(position);
    if (row >= 0) {
        m_listModel->SetRowTexts(row, MakeRow(position, record));
    }
    Q_EMIT CatalogsChanged();
}

bool CQuandrelDlg::AskDeleteSelected(const QVector<POSITION>& positions)
{
    // The question names what goes: the item, or how many, and what lies beneath them.
    qint64 nDisks = 0;
    qint64 nFolders = 0;
    qint64 nFiles = 0;
    for (const POSITION position : positions) {
        const qint32 level = m_itemList.GetAt(position).level;
        for (POSITION pos = m_itemList.Next(position); pos; pos = m_itemList.Next(pos)) {
            const TItem& item = m_itemList.GetAt(pos);
            if (item.level <= level)
                break;
            nDisks += item.kind == ITEM_DISK;
            nFolders += item.kind == ITEM_FOLDER;
            nFiles += item.kind == ITEM_FILE;
        }
    }
    QString text = positions.size() == 1
                       ? QStringLiteral("Delete \"%1\" from the catalog?").arg(QString(m_itemList.GetAt(positions.first()).name))
                       : QStringLiteral("Delete the %1 selected items from the catalog?").arg(positions.size());
    const auto count = [](qint64 n, const char* one, const char* many) {
        return FormatSizeGrouped(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QStringList parts;
    if (nDisks > 0)
        parts << count(nDisks, "disk", "disks");
    if (nFolders > 0)
        parts << count(nFolders, "folder", "folders");
    if (nFiles > 0)
        parts << count(nFiles, "file", "files");
    if (!parts.isEmpty()) {
        const QString last = parts.takeLast();
        const QString all = parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        text += (positions.size() == 1 ? QStringLiteral("\n\nWith it go %1.") : QStringLiteral("\n\nWith them go %1."))
                    .arg(all);
    }
    text += QStringLiteral("\n\nThe files on the disk are not touched.");
    return m_pPrompter->MessageBox(this, text, QStringLiteral("Quandrel"), MB_YESNOCANCEL | MB_ICONINFORMATION) ==
           IDYES;
}

void CQuandrelDlg::OnTreeKeyDown(int nKey)
{
    if (nKey == Qt::Key_Delete) {
        QTreeWidgetItem* node = m_tree->currentItem();
        if (!node || !NodePosition(node))
            return;
        if (!AskDeleteSelected({NodePosition(node)}))
            return;
        if (node) {
            // The list may show records of the run: empty it before they go.
            m_listModel->Clear();
            const POSITION position = NodePosition(node);
            {
                // The tree chooses another node while this one goes; the list is filled once,
                // below, when the records are gone.
                const QSignalBlocker blocker(m_tree);
                if (position)
                    RemoveRecordRun(position, node, node->parent());
                else
                    DeleteTreeNode(node);
            }
            if (QTreeWidgetItem* current = m_tree->currentItem())
                current->setSelected(true);
            FillContentsList();
            Q_EMIT CatalogsChanged();
        }
        m_document.SetModified(true);
    } else if (nKey == Qt::Key_Asterisk) {
        ExpandBranch(m_tree->currentItem());
    } else if (nKey == Qt::Key_F2) {
        // Only a rename that changes the name marks the document (RenameRecord).
        if (QTreeWidgetItem* node = m_tree->currentItem())
            m_tree->editItem(node, 0);
    }
}

void CQuandrelDlg::OnTreeEndLabelEdit(QTreeWidgetItem* node, const QString& text)
{
    const POSITION position = NodePosition(node);
    if (!position)
        return;
    // The text is taken as typed, empty included; the same name again changes nothing.
    if (m_itemList.GetAt(position).name == text)
        return;
    node->setText(0, text);
    RenameRecord(position, text);
}
