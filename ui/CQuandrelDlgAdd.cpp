// CQuandrelDlg: the "Disk Image" panel. "&Add" names a disk, inserts it at the end of the
// selected node's catalog and fills it from a scan job (CDiskScanJob) of the path, which runs on
// a worker thread while the wait dialog shows it and the window is held (RunWaitDialog).

#include "ui/CQuandrelDlg.h"

#include "model/disk_name.h"
#include "model/totals.h"
#include "platform/volume_label.h"
#include "ui/CDiskScanJob.h"
#include "ui/CDriveBox.h"
#include "ui/CQuandrelWaitDlg.h"
#include "ui/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenuBar>
#include "ui/Settings.h"

#include <QTreeWidget>

QString CQuandrelDlg::s_strBrowsePath;

void CQuandrelDlg::OnDriveSelChange()
{
    const int index = m_comboDrive->currentIndex();
    if (index < 0)
        return;
    m_editPath->setText(static_cast<CDriveBox*>(m_comboDrive)->RootAt(index));
}

void CQuandrelDlg::OnHiddenChanged(bool bChecked)
{
    // Kept at once, not only on Exit: RestoreSettings reads it at the next start.
    CSettings::SetValue(CSettings::AddHidden, bChecked);
}

void CQuandrelDlg::OnBrowse()
{
    s_strBrowsePath = m_editPath->text();
    const QString folder =
        m_pPrompter->GetExistingDirectory(this, QStringLiteral("Select new disk path:"), s_strBrowsePath);
    // Cancelled: the path stays as typed.
    if (folder.isEmpty())
        return;
    s_strBrowsePath = folder;
    m_editPath->setText(folder);
}

void CQuandrelDlg::OnAdd()
{
    if (m_pScanJob)
        return;
    // Without a catalog there is nothing to wait for: the message comes on its own.
    CAddDiskPlan plan;
    if (!AddDisk(plan))
        return;
    CDiskScanJob job({plan.strPath, m_pScanLister, m_checkHidden->isChecked(), ScanThreadsSetting()});
    connect(&job, &CDiskScanJob::Finished, this, [this, &job, &plan] {
        switch (job.Result()) {
        case CDiskScanJob::Outcome::Completed:
            FinishAddDisk(plan, job.Records(), job.Total());
            break;
        case CDiskScanJob::Outcome::Stopped:
            AbandonAddDisk(plan, QStringLiteral("Scan stopped."));
            break;
        default:
            // Memory ran out, the folder could not be read or no scan could start: the disk would
            // miss records, so the add is undone and the catalogs stay as they were.
            AbandonAddDisk(plan);
            break;
        }
    });
    RunWaitDialog(job);
}

void CQuandrelDlg::RunWaitDialog(CDiskScanJob& job)
{
    // The window holds itself by disabling its controls, its menus and its other windows (the
    // find panel) rather than by a modal wait dialog, so that its close box still reaches
    // OnClose, which may stop the scan.
    CQuandrelWaitDlg dlg(this, job, m_pPrompter, m_units);
    const QList<QWidget*> held = HoldWindow(&dlg);
    m_pScanJob = &job;
    QEventLoop loop;
    connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    dlg.show();
    loop.exec(QEventLoop::DialogExec);
    m_pScanJob = nullptr;
    ReleaseWindow(held);
    if (m_bQuitAfterScan) {
        m_bQuitAfterScan = false;
        OnClose();
    }
}

QList<QWidget*> CQuandrelDlg::HoldWindow(const QWidget* keep)
{
    QList<QWidget*> candidates{ClientArea(), findChild<QMenuBar*>()};
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child != keep)
            candidates.append(child);
    }
    QList<QWidget*> held;
    for (QWidget* widget : std::as_const(candidates)) {
        if (widget && widget->isEnabled()) {
            widget->setEnabled(false);
            held.append(widget);
        }
    }
    return held;
}

void CQuandrelDlg::ReleaseWindow(const QList<QWidget*>& held)
{
    for (QWidget* widget : held)
        widget->setEnabled(true);
}

QTreeWidgetItem* CQuandrelDlg::SelectedCatalogNode() const
{
    // The catalog: the selected node's root.
    QTreeWidgetItem* node = m_tree->currentItem();
    while (node && NodePosition(node) && m_itemList.GetAt(NodePosition(node)).level != 0)
        node = node->parent();
    return node && NodePosition(node) ? node : nullptr;
}

void CQuandrelDlg::ShowSelectCatalogMessage()
{
    // With no catalog at all, selecting one cannot help: say how to get one.
    const QString text = m_tree->topLevelItemCount() == 0
                             ? QStringLiteral("Create a catalog (Create new) or load one before adding a disk.")
                             : QStringLiteral("Please select the root catalog.");
    m_pPrompter->MessageBox(this, text, QStringLiteral("Info"), MB_OK | MB_ICONINFORMATION);
}

bool CQuandrelDlg::AddDisk(CAddDiskPlan& plan)
{
    QTreeWidgetItem* node = SelectedCatalogNode();
    if (!node) {
        ShowSelectCatalogMessage();
        return false;
    }
    plan.pCatalogNode = node;
    plan.catalogPos = NodePosition(node);
    const POSITION insertAfter = FindCatalogRunEnd(m_itemList, plan.catalogPos);

    // The name; the counter moves on before anything is scanned.
    plan.strPath = m_editPath->text();
    plan.strOldStart = m_editStartAt->text();
    plan.bWasModified = m_document.IsModified();
    const QString diskTemplate = m_editDiskName->text();
    const QString label =
        diskTemplate.contains(QLatin1String("[L]")) ? VolumeLabelOfPath(plan.strPath) : QString();
    const CDiskName disk =
        MakeDiskName(diskTemplate, m_comboDigits->currentIndex() + 1, plan.strOldStart, label);
    if (disk.nextStart)
        m_editStartAt->setText(*disk.nextStart);

    plan.diskPos = nullptr;
    plan.pDiskNode = AddDiskNode(plan.pCatalogNode, disk.name, plan.diskPos, insertAfter);
    return true;
}

void CQuandrelDlg::FinishAddDisk(const CAddDiskPlan& plan, CItemList& scanned, qint64 nTotal)
{
    // The scanned run follows the disk record directly.
    m_itemList.SpliceAfter(plan.diskPos, scanned);

    TItem disk = m_itemList.GetAt(plan.diskPos);
    disk.size = nTotal;
    m_itemList.SetAt(plan.diskPos, disk);
    TItem catalog = m_itemList.GetAt(plan.catalogPos);
    catalog.size = AddSizes(catalog.size, nTotal);
    m_itemList.SetAt(plan.catalogPos, catalog);

    AddFolderNodes(plan.pDiskNode, m_itemList.Next(plan.diskPos), 2);
    SelectNode(plan.pDiskNode);

    if (m_checkEject->isChecked() && m_pfnStartEject) {
#ifdef Q_OS_WIN
        m_pfnStartEject(plan.strPath.toStdString()); // the Windows eject takes UTF-8, not the ANSI code page
#else
        m_pfnStartEject(QFile::encodeName(plan.strPath).toStdString());
#endif
    }
    Q_EMIT CatalogsChanged();
}

void CQuandrelDlg::UpdateStartAt()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    while (node && node->parent())
        node = node->parent();
    const POSITION catalog = NodePosition(node);
    if (!catalog || catalog == m_startAtCatalog)
        return;
    m_startAtCatalog = catalog;
    QStringList names;
    ForEachDirectChild(m_itemList, catalog, [&names](POSITION, const TItem& item) { names.append(item.name); });
    const qint64 next = NextDiskCounter(m_editDiskName->text(), m_comboDigits->currentIndex() + 1, names);
    m_editStartAt->setText(QString::number(next));
}

void CQuandrelDlg::AbandonAddDisk(const CAddDiskPlan& plan, const QString& status)
{
    delete plan.pDiskNode;
    m_itemList.RemoveAt(plan.diskPos);
    m_editStartAt->setText(plan.strOldStart);
    m_document.SetModified(plan.bWasModified);
    if (!status.isNull())
        SetStatusText(status);
}
