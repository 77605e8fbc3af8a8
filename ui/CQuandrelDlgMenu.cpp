// CQuandrelDlg: the context menu of the tree's nodes and the list's rows: Rename, Delete, Find in
// this disk, Copy path and Properties, each on the record under the mouse.

#include "ui/CQuandrelDlg.h"

#include "model/record_text.h"
#include "platform/textformat.h"
#include "ui/CFindDialog.h"
#include "ui/Prompter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

void CQuandrelDlg::ConnectContextMenus()
{
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QTreeWidgetItem* node = m_tree->itemAt(point);
        if (!node || !NodePosition(node))
            return;
        SelectNode(node);
        ShowContextMenu(m_tree->viewport()->mapToGlobal(point), NodePosition(node), false);
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_list->indexAt(point);
        if (!index.isValid())
            return;
        if (!m_list->selectionModel()->isRowSelected(index.row(), QModelIndex()))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
        ShowContextMenu(m_list->viewport()->mapToGlobal(point), m_listModel->PositionAt(index.row()), true);
    });
}

QMenu* CQuandrelDlg::MakeContextMenu(POSITION position, bool bListRow)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto keyDown = [this, bListRow, position](int nKey) {
        if (bListRow) {
            // Rename and Delete act on the row the menu was opened on, selected alone when it
            // was not selected.
            const int row = m_listModel->FindRow(position);
            if (row >= 0 && !m_list->selectionModel()->isRowSelected(row, QModelIndex()))
                m_list->selectionModel()->setCurrentIndex(m_listModel->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                         QItemSelectionModel::Rows);
            OnListKeyDown(nKey);
        } else {
            OnTreeKeyDown(nKey);
        }
    };
    menu->addAction(QStringLiteral("&Rename"), this, [keyDown] { keyDown(Qt::Key_F2); });
    menu->addAction(QStringLiteral("&Delete"), this, [keyDown] { keyDown(Qt::Key_Delete); });
    menu->addSeparator();
    // A file is found in the folder that holds it.
    const POSITION scope =
        m_itemList.GetAt(position).kind == ITEM_FILE ? NodePosition(m_tree->currentItem()) : position;
    menu->addAction(QStringLiteral("&Find in this disk..."), this, [this, scope] { FindIn(scope); });
    if (m_itemList.GetAt(position).kind == ITEM_DISK)
        menu->addAction(QStringLiteral("&Update Disk..."), this, [this] { OnUpdateDisk(); });
    menu->addAction(QStringLiteral("Copy &path"), this, [this, position] {
        QGuiApplication::clipboard()->setText(RecordPath(position));
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Pr&operties"), this, [this, position] { ShowProperties(position); });
    return menu;
}

void CQuandrelDlg::ShowContextMenu(const QPoint& globalPoint, POSITION position, bool bListRow)
{
    MakeContextMenu(position, bListRow)->popup(globalPoint);
}

// The records that hold `position`, from its catalog down, and the record itself.
static QVector<POSITION> RecordChain(const CItemList& list, POSITION position)
{
    QVector<POSITION> chain;
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        const qint32 level = list.GetAt(pos).level;
        while (!chain.isEmpty() && list.GetAt(chain.last()).level >= level)
            chain.removeLast();
        chain.append(pos);
        if (pos == position)
            return chain;
    }
    return {};
}

QString CQuandrelDlg::RecordPath(POSITION position) const
{
    // As the search prints it: "catalog / disk / folder/folder/name".
    QString path;
    const QVector<POSITION> chain = RecordChain(m_itemList, position);
    for (const POSITION pos : chain) {
        const TItem& item = m_itemList.GetAt(pos);
        if (!path.isEmpty())
            path += item.level <= 2 ? QStringLiteral(" / ") : QStringLiteral("/");
        path += item.name;
    }
    return path;
}

void CQuandrelDlg::ShowProperties(POSITION position)
{
    const TItem& record = m_itemList.GetAt(position);
    qint64 nFiles = 0;
    qint64 nFolders = 0;
    for (POSITION pos = m_itemList.Next(position); pos; pos = m_itemList.Next(pos)) {
        const TItem& item = m_itemList.GetAt(pos);
        if (item.level <= record.level)
            break;
        if (item.kind == ITEM_FILE)
            ++nFiles;
        else if (item.kind == ITEM_FOLDER)
            ++nFolders;
    }
    const QString text = RecordPath(position) + QStringLiteral("\n\nFolders: %1\nFiles: %2\nSize: %3 bytes\nDate: %4")
                                                    .arg(FormatSizeGrouped(nFolders), FormatSizeGrouped(nFiles),
                                                         FormatSizeGrouped(record.size),
                                                         FormatRecordTime(record.kind, record.time));
    m_pPrompter->MessageBox(this, text, QStringLiteral("Properties"), MB_OK | MB_ICONINFORMATION);
}

void CQuandrelDlg::FindIn(POSITION scope)
{
    OpenFindPanel()->SetScope(scope, RecordPath(scope));
}
