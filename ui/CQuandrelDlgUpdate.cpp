// CQuandrelDlg: "Find &Duplicates..." and "&Update Disk...". The duplicates panel is its own
// dialog (CDuplicatesDialog); an update scans the chosen folder with the wait dialog, compares the
// scan with the disk, shows the differences (CUpdateDiskDlg) and replaces the disk's records only
// on OK.

#include "ui/CQuandrelDlg.h"

#include "model/disk_compare.h"
#include "ui/CDuplicatesDialog.h"
#include "ui/CQuandrelWaitDlg.h"
#include "ui/CUpdateDiskDlg.h"
#include "ui/Prompter.h"
#include "ui/Settings.h"

#include <QItemSelectionModel>
#include <QSettings>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>

void CQuandrelDlg::OnFindDuplicates()
{
    auto* panel = findChild<CDuplicatesDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!panel)
        panel = new CDuplicatesDialog(this);
    panel->Open();
}

bool CQuandrelDlg::DeleteRecordAsList(POSITION position)
{
    if (!SelectRecord(position) || m_listModel->FindRow(position) < 0)
        return false;
    OnListKeyDown(Qt::Key_Delete);
    return true;
}

QTreeWidgetItem* CQuandrelDlg::SelectedDiskNode() const
{
    QTreeWidgetItem* node = m_tree->currentItem();
    const POSITION position = NodePosition(node);
    if (!position)
        return nullptr;
    const qint32 level = m_itemList.GetAt(position).level;
    if (level == 1)
        return node;
    if (level != 0)
        return nullptr;
    // A catalog lists its disks: the first selected row names one.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    int first = rows.first().row();
    for (const QModelIndex& index : rows)
        first = qMin(first, index.row());
    return FindChildNode(node, m_listModel->PositionAt(first));
}

void CQuandrelDlg::OnUpdateDisk()
{
    if (m_pWaitDlg)
        return;
    QTreeWidgetItem* diskNode = SelectedDiskNode();
    if (!diskNode) {
        m_pPrompter->MessageBox(this, QStringLiteral("Please select a disk."), QStringLiteral("Info"),
                                MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Update Disk keeps its own last folder, apart from Add's path and the file dialogs'.
    const QString lastFolderKey = QStringLiteral("dialogs/folder-update-disk");
    QString startFolder = Settings().value(lastFolderKey).toString();
    if (startFolder.isEmpty())
        startFolder = m_editPath->text();
    const QString folder = m_pPrompter->GetExistingDirectory(
        this, QStringLiteral("Select the folder to update the disk from:"), startFolder);
    if (folder.isEmpty())
        return;
    Settings().setValue(lastFolderKey, folder);

    // A disk that holds names beginning with '.' was scanned with them: so is its update, unless
    // the summary's check box says otherwise (which scans again).
    bool bHidden = DiskHoldsHiddenNames(m_itemList, NodePosition(diskNode));
    for (;;) {
        // The wait dialog holds the window while it scans into its own list: nothing else can
        // change the catalogs meanwhile, so the disk's node and position are still good afterwards.
        CQuandrelWaitDlg dlg(this, WAIT_TASK_UPDATE_DISK, folder);
        dlg.SetUpdateHidden(bHidden);
        RunWaitDialog(dlg);
        if (!dlg.ScanCompleted())
            return; // the scan's records go with the dialog

        const POSITION diskPos = NodePosition(diskNode);
        const TDiskComparison comparison = CompareDisk(m_itemList, diskPos, dlg.ScannedRecords());
        CUpdateDiskDlg summary(this, m_itemList.GetAt(diskPos).name, folder, comparison, bHidden, dlg.ScanErrors());
        const int result = summary.exec();
        if (result == CUpdateDiskDlg::kRescan) {
            bHidden = !bHidden;
            continue;
        }
        // A scan that missed folders never replaces the disk's records.
        if (result != QDialog::Accepted || !dlg.ScanErrors().isEmpty())
            return;
        if (comparison.Matches() && m_itemList.GetAt(diskPos).size == dlg.ScanTotal())
            return; // nothing to change
        ApplyDiskUpdate(diskNode, dlg.ScannedRecords(), dlg.ScanTotal());
        return;
    }
}

void CQuandrelDlg::ApplyDiskUpdate(QTreeWidgetItem* diskNode, CItemList& scanned, qint64 nTotal)
{
    const POSITION diskPos = NodePosition(diskNode);
    const POSITION catalogPos = NodePosition(diskNode->parent());
    {
        // Rows and nodes go before their records; the list is filled once, at the end.
        const QSignalBlocker blocker(m_tree);
        m_listModel->Clear();
        qDeleteAll(diskNode->takeChildren());
        ReplaceDiskRun(m_itemList, catalogPos, diskPos, scanned, nTotal);
        AddFolderNodes(diskNode, m_itemList.Next(diskPos), 2);
        m_tree->setCurrentItem(diskNode);
    }
    m_tree->scrollToItem(diskNode);
    FillContentsList();
    m_bModified = true;
    Q_EMIT CatalogsChanged();
}
