// CQuandrelDlg: the commands (CCommands' actions) bound to their handlers, and the context menu
// of the tree's nodes and the list's rows: Rename, Delete, Find in this disk, Update Disk, Copy
// path and Properties, each on the record under the mouse.

#include "ui/CQuandrelDlg.h"

#include "model/record_text.h"
#include "platform/textformat.h"
#include "ui/CFindDialog.h"
#include "ui/CTeamLibraryUi.h"
#include "ui/HelpTexts.h"
#include "ui/Prompter.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

#include <utility>

// Wires each menu command, looked up by its ID through GetMenuCommand, to its handler; commands
// that take an argument or only show text get small lambdas instead of a table row.
void CQuandrelDlg::ConnectCommands()
{
    // Each row pairs a command ID with a member handler that takes no arguments, so a command of
    // that shape needs only one more row here.
    const std::pair<int, void (CQuandrelDlg::*)()> kHandlers[] = {
        {ID_FILE_LOAD, &CQuandrelDlg::OnLoad},
        {ID_FILE_SAVE, &CQuandrelDlg::OnSave},
        {ID_FILE_SAVE_AS, &CQuandrelDlg::OnSaveAs},
        {ID_FILE_CLOSE, &CQuandrelDlg::OnCloseCatalogs},
        {ID_FILE_EXIT, &CQuandrelDlg::OnClose},
        {ID_SEARCH_FIND, &CQuandrelDlg::OnFind},
        {ID_SEARCH_DUPLICATES, &CQuandrelDlg::OnFindDuplicates},
        {ID_FILE_UPDATE_DISK, &CQuandrelDlg::OnUpdateDisk},
        {ID_VIEW_REFRESH_DRIVES, &CQuandrelDlg::OnRefreshDrives},
    };
    for (const auto& [nID, handler] : kHandlers)
        connect(GetMenuCommand(nID), &QAction::triggered, this, handler);
    // The three export commands share OnExport; the lambda captures the ID so that the handler can
    // tell them apart.
    for (const int nID : {ID_FILE_EXPORT_CSV, ID_FILE_EXPORT_HTML, ID_FILE_EXPORT_SITE})
        connect(GetMenuCommand(nID), &QAction::triggered, this, [this, nID] { OnExport(nID); });
    connect(GetMenuCommand(ID_FILE_PUBLISH), &QAction::triggered, this, [this] { PublishToLibrary(this, m_itemList); });
    connect(GetMenuCommand(ID_HELP_ABOUT), &QAction::triggered, this, [this] {
        m_pPrompter->MessageBox(this, AboutText(), QStringLiteral("About..."), MB_OK | MB_ICONINFORMATION);
    });
    connect(GetMenuCommand(ID_HELP_USING), &QAction::triggered, this, [this] {
        m_pPrompter->MessageBox(this, UsingText(), QStringLiteral("Quandrel Help"),
                                MB_OK | MB_ICONINFORMATION);
    });

    // The record commands act on the record the last context menu was opened on.
    const auto keyDown = [this](int nKey) {
        // m_bContextListRow and m_contextPos come from MakeContextMenu, so each popup replaces
        // them before any of these commands can run.
        if (m_bContextListRow) {
            // Rename and Delete act on the row the menu was opened on, selected alone when it
            // was not selected.
            const int row = m_listModel->FindRow(m_contextPos);
            // A row already inside the selection leaves it alone, so Delete takes the whole
            // selection. A row of -1 (the record is no longer listed) changes nothing.
            // OnListKeyDown reads the selection model, so the selection must be settled before the
            // call.
            if (row >= 0 && !m_list->selectionModel()->isRowSelected(row, QModelIndex()))
                m_list->selectionModel()->setCurrentIndex(m_listModel->index(row, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
            OnListKeyDown(nKey);
        } else {
            // A tree node's menu has already made that node current through SelectNode, which is
            // the node OnTreeKeyDown acts on.
            OnTreeKeyDown(nKey);
        }
    };
    // Rename and Delete go through the key handlers, so the menu and the keyboard share one path,
    // including the delete question.
    connect(GetMenuCommand(ID_RECORD_RENAME), &QAction::triggered, this, [keyDown] { keyDown(Qt::Key_F2); });
    connect(GetMenuCommand(ID_RECORD_DELETE), &QAction::triggered, this,
            [keyDown] { keyDown(Qt::Key_Delete); });
    // For a file, m_contextScope is the folder or disk that holds it, not the file itself (see
    // MakeContextMenu).
    connect(GetMenuCommand(ID_RECORD_FIND_IN), &QAction::triggered, this, [this] { FindIn(m_contextScope); });
    connect(GetMenuCommand(ID_RECORD_COPY_PATH), &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(RecordPath(m_contextPos)); });
    connect(GetMenuCommand(ID_RECORD_PROPERTIES), &QAction::triggered, this,
            [this] { ShowProperties(m_contextPos); });
}

void CQuandrelDlg::ConnectContextMenus()
{
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QTreeWidgetItem* node = m_tree->itemAt(point);
        // A click on empty space, or on a node without a record, opens no menu.
        if (!node || !NodePosition(node))
            return;
        // The node becomes current first, so the contents list follows it and OnTreeKeyDown later
        // acts on it.
        SelectNode(node);
        MakeContextMenu(NodePosition(node), false)->popup(m_tree->viewport()->mapToGlobal(point));
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_list->indexAt(point);
        if (!index.isValid())
            return;
        // A right-click inside the selection keeps it; outside it, the clicked row becomes the
        // only one selected.
        if (!m_list->selectionModel()->isRowSelected(index.row(), QModelIndex()))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
        MakeContextMenu(m_listModel->PositionAt(index.row()), true)
            ->popup(m_list->viewport()->mapToGlobal(point));
    });
}

QMenu* CQuandrelDlg::MakeContextMenu(POSITION position, bool bListRow)
{
    m_contextPos = position;
    m_bContextListRow = bListRow;
    // A file is found in the folder that holds it.
    const qint32 kind = m_itemList.GetAt(position).kind;
    // List rows are direct children of the tree's current node, so for a file row that node is the
    // folder or disk holding it.
    m_contextScope = kind == ITEM_FILE ? NodePosition(m_tree->currentItem()) : position;
    return m_commands->MakeRecordMenu(this, kind == ITEM_DISK);
}

// The records that hold `position`, from its catalog down, and the record itself.
static QVector<POSITION> RecordChain(const CItemList& list, POSITION position)
{
    // One pass from the head, keeping a stack of the ancestors still open; the search costs as
    // much as the records before `position`.
    QVector<POSITION> chain;
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        const qint32 level = list.GetAt(pos).level;
        // A record closes every entry at its own level or deeper. For catalog(0), disk(1), folder
        // A(2), file(3), folder B(2), reaching B leaves [catalog, disk, B].
        while (!chain.isEmpty() && list.GetAt(chain.last()).level >= level)
            chain.removeLast();
        chain.append(pos);
        if (pos == position)
            return chain;
    }
    // A position not in the list gives an empty chain, and so an empty path.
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
    // Everything in the record's run is counted at any depth, up to the first record at its level
    // or above. Disks below a catalog are in neither count.
    for (POSITION pos = m_itemList.Next(position); pos; pos = m_itemList.Next(pos)) {
        const TItem& item = m_itemList.GetAt(pos);
        if (item.level <= record.level)
            break;
        if (item.kind == ITEM_FILE)
            ++nFiles;
        else if (item.kind == ITEM_FOLDER)
            ++nFolders;
    }
    // The size is the record's stored size as it stands, not added up again here.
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
