// CQuandrelDlg: "Find &Duplicates..." and "&Update Disk...". The duplicates panel is its own
// dialog (CDuplicatesDialog); an update scans the chosen folder with a scan job under the wait
// dialog, compares the scan with the disk, shows the differences (CUpdateDiskDlg) and replaces the
// disk's records only on OK.

#include "ui/CQuandrelDlg.h"

#include "model/disk_compare.h"
#include "ui/CDiskScanJob.h"
#include "ui/CDuplicatesDialog.h"
#include "ui/CUpdateDiskDlg.h"
#include "ui/Prompter.h"
#include "ui/Settings.h"

#include <QItemSelectionModel>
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
    if (m_pScanJob)
        return;
    QTreeWidgetItem* diskNode = SelectedDiskNode();
    if (!diskNode) {
        m_pPrompter->MessageBox(this, QStringLiteral("Please select a disk."), QStringLiteral("Info"),
                                MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Update Disk keeps its own last folder, apart from Add's path and the file dialogs'.
    QString startFolder = CSettings::Value(CSettings::UpdateDiskFolder).toString();
    if (startFolder.isEmpty())
        startFolder = m_editPath->text();
    const QString folder = m_pPrompter->GetExistingDirectory(
        this, QStringLiteral("Select the folder to update the disk from:"), startFolder);
    if (folder.isEmpty())
        return;
    CSettings::SetValue(CSettings::UpdateDiskFolder, folder);

    // A disk that holds names beginning with '.' was scanned with them: so is its update, unless
    // the summary's check box says otherwise (which scans again).
    bool bHidden = DiskHoldsHiddenNames(m_itemList, NodePosition(diskNode));
    for (;;) {
        // The window is held while the job scans into its own list: nothing else can change the
        // catalogs meanwhile, so the disk's node and position are still good afterwards.
        CDiskScanJob job({folder, m_pScanLister, bHidden, ScanThreadsSetting()});
        connect(&job, &CDiskScanJob::Finished, this, [this, &job] {
            if (job.Result() == CDiskScanJob::Outcome::Stopped)
                SetStatusText(QStringLiteral("Scan stopped."));
        });
        RunWaitDialog(job);
        if (job.Result() != CDiskScanJob::Outcome::Completed)
            return; // the scan's records go with the job

        const POSITION diskPos = NodePosition(diskNode);
        const TDiskComparison comparison = CompareDisk(m_itemList, diskPos, job.Records());
        CUpdateDiskDlg summary(this, m_itemList.GetAt(diskPos).name, folder, comparison, bHidden,
                               job.ErrorsText());
        const int result = summary.exec();
        if (result == CUpdateDiskDlg::kRescan) {
            bHidden = !bHidden;
            continue;
        }
        // A scan that missed folders never replaces the disk's records.
        if (result != QDialog::Accepted || !job.ErrorsText().isEmpty())
            return;
        if (comparison.Matches() && m_itemList.GetAt(diskPos).size == job.Total())
            return; // nothing to change
        ApplyDiskUpdate(diskNode, job.Records(), job.Total());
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
    m_document.SetModified(true);
    Q_EMIT CatalogsChanged();
}
