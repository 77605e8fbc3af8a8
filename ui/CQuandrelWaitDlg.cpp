#include "ui/CQuandrelWaitDlg.h"
#include "ui/Settings.h"

#include "platform/textformat.h"
#include "ui/Prompter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace
{

// Dialog template 130, in dialog units.
constexpr int kTemplateWidth = 246;
constexpr int kTemplateHeight = 115;

// Progress lines inside the group box: a heading and its value.
constexpr int kHeadingX = 12;
constexpr int kValueX = 58;
constexpr int kValueWidth = 176;
constexpr int kLineHeight = 8;

} // namespace

CQuandrelWaitDlg::CQuandrelWaitDlg(CQuandrelDlg* pOwner, qint32 nTask, const QString& strScanPath)
    : QDialog(pOwner), m_strScanPath(strScanPath)
{
    m_task.pOwner = pOwner;
    m_task.pWaitDlg = this;
    m_task.nTask = nTask;

    setWindowTitle(QStringLiteral("Please wait..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Not modal: the main window holds itself (CQuandrelDlg::OnAdd), so that its close box works.

    auto rect = [pOwner](int x, int y, int cx, int cy) { return pOwner->MapDialogRect(QRect(x, y, cx, cy)); };

    auto* group = new QGroupBox(this);
    group->setGeometry(rect(4, 2, 238, 88));
    m_controls.insert(IDC_WAIT_GROUP, group);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(rect(139, 96, 50, 13));
    // No default button: Enter must not press Cancel.
    ok->setAutoDefault(false);
    // The dialog ends by itself when the work does; until then only Cancel has a use.
    ok->setEnabled(false);
    m_controls.insert(IDOK, ok);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    cancel->setGeometry(rect(193, 96, 50, 13));
    m_controls.insert(IDCANCEL, cancel);
    connect(ok, &QPushButton::clicked, this, &CQuandrelWaitDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CQuandrelWaitDlg::OnCancel);

    // The progress of the scan, in the group box (positions relative to the dialog).
    const QPoint groupOrigin = group->pos();
    auto addLine = [&](int nID, const char* heading, int y) {
        auto* label = new QLabel(QString::fromLatin1(heading), group);
        label->setGeometry(rect(kHeadingX, y, kValueX - kHeadingX, kLineHeight).translated(-groupOrigin));
        auto* value = new QLabel(group);
        value->setTextFormat(Qt::PlainText);
        value->setGeometry(rect(kValueX, y, kValueWidth, kLineHeight).translated(-groupOrigin));
        m_controls.insert(nID, value);
        return value;
    };
    m_staticFolders = addLine(IDC_WAIT_FOLDERS, "Folders:", 14);
    m_staticFiles = addLine(IDC_WAIT_FILES, "Files:", 26);
    m_staticBytes = addLine(IDC_WAIT_BYTES, "Size:", 38);
    auto* reading = new QLabel(QStringLiteral("Reading:"), group);
    reading->setGeometry(rect(kHeadingX, 54, kValueX - kHeadingX, kLineHeight).translated(-groupOrigin));
    m_staticCurrent = new QLabel(group);
    m_staticCurrent->setTextFormat(Qt::PlainText);
    m_staticCurrent->setGeometry(rect(kHeadingX, 66, 238 - 2 * (kHeadingX - 4), kLineHeight).translated(-groupOrigin));
    m_controls.insert(IDC_WAIT_CURRENT, m_staticCurrent);
    ShowProgress(CScanProgress());

    setFixedSize(rect(0, 0, kTemplateWidth, kTemplateHeight).size());

    connect(&m_worker, &CAddDiskWorker::ProgressChanged, this, &CQuandrelWaitDlg::OnProgress);
    connect(&m_worker, &CAddDiskWorker::ScanError, this, &CQuandrelWaitDlg::OnScanError);
    connect(&m_worker, &CAddDiskWorker::Finished, this, &CQuandrelWaitDlg::OnWorkerFinished);
}

CQuandrelWaitDlg::~CQuandrelWaitDlg() = default;

void CQuandrelWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The work starts once the modal loop runs, so that its end can always end the loop.
    if (!m_bStarted) {
        m_bStarted = true;
        QMetaObject::invokeMethod(this, &CQuandrelWaitDlg::OnInitDialog, Qt::QueuedConnection);
    }
}

void CQuandrelWaitDlg::closeEvent(QCloseEvent* event)
{
    // The add still changes the catalogs: the dialog ends when the work does.
    if (m_bDone) {
        event->accept();
        return;
    }
    event->ignore();
    StopScan();
}

void CQuandrelWaitDlg::StopScan()
{
    if (!m_bDone)
        m_worker.Stop();
}

void CQuandrelWaitDlg::OnInitDialog()
{
    CQuandrelDlg* owner = m_task.pOwner;
    const bool bUpdate = m_task.nTask == WAIT_TASK_UPDATE_DISK;
    if (!bUpdate && (m_task.nTask != WAIT_TASK_ADD_DISK || !owner->AddDisk(m_job))) {
        EndWork();
        return;
    }
    const QString path = bUpdate ? m_strScanPath : m_job.strPath;
    CScanProgress start;
    start.currentFolder = path;
    ShowProgress(start);
    if (!m_worker.Start(path, owner->m_pScanLister, bUpdate ? m_bUpdateHidden : owner->m_checkHidden->isChecked(),
                        ScanThreadsSetting())) {
        if (!bUpdate)
            owner->AbandonAddDisk(m_job);
        owner->Prompter()->MessageBox(this, QStringLiteral("Failed to create worker thread!"),
                                      QStringLiteral("Fatal Error"), MB_OK | MB_ICONERROR);
        EndWork();
    }
}

void CQuandrelWaitDlg::OnProgress()
{
    if (!m_bDone)
        ShowProgress(m_worker.TakeProgress());
}

void CQuandrelWaitDlg::ShowProgress(const CScanProgress& progress)
{
    // Counts grouped as the contents list groups its sizes.
    m_staticFolders->setText(FormatSizeGrouped(progress.folders));
    m_staticFiles->setText(FormatSizeGrouped(progress.files));
    m_staticBytes->setText(FormatSizeGrouped(progress.bytes) + QStringLiteral(" bytes (") +
                           FormatFixed2(static_cast<double>(progress.bytes) / (1024.0 * 1024.0)) +
                           QStringLiteral(" MB)"));
    // A long path keeps its start and its end.
    m_staticCurrent->setToolTip(progress.currentFolder);
    m_staticCurrent->setText(
        m_staticCurrent->fontMetrics().elidedText(progress.currentFolder, Qt::ElideMiddle, m_staticCurrent->width()));
}

void CQuandrelWaitDlg::OnScanError()
{
    // Each report gets its box, one after another; a box's own loop may bring more reports and
    // the worker's end, which wait for the boxes.
    ++m_nPendingErrors;
    m_bScanFailed = true;
    if (m_bShowingError)
        return;
    m_bShowingError = true;
    CQuandrelDlg* owner = m_task.pOwner;
    while (m_nPendingErrors > 0) {
        --m_nPendingErrors;
        owner->Prompter()->MessageBox(owner, QString::fromLatin1(kScanErrorText), QStringLiteral("Error"),
                                      MB_OK | MB_ICONERROR);
    }
    m_bShowingError = false;
    if (m_bFinishPending) {
        m_bFinishPending = false;
        OnWorkerFinished();
    }
}

void CQuandrelWaitDlg::OnWorkerFinished()
{
    if (m_bShowingError) {
        m_bFinishPending = true;
        return;
    }
    const ScanResult result = m_worker.Join();
    CQuandrelDlg* owner = m_task.pOwner;
    const bool bUpdate = m_task.nTask == WAIT_TASK_UPDATE_DISK;
    if (result.stopped || m_bScanFailed) {
        // Stopped, or memory ran out during the scan: the disk would miss records, so the add
        // is undone and the catalogs stay as they were.
        if (!bUpdate)
            owner->AbandonAddDisk(m_job, result.stopped ? QStringLiteral("Scan stopped.") : QString());
        else if (result.stopped)
            owner->SetStatusText(QStringLiteral("Scan stopped."));
    } else if (result.unreadable) {
        if (!bUpdate)
            owner->AbandonAddDisk(m_job);
        EndWork();  // the dialog goes before the message comes
        owner->Prompter()->MessageBox(owner,
                                      QStringLiteral("The folder cannot be read:\n%1\n%2")
                                          .arg(bUpdate ? m_strScanPath : m_job.strPath, result.reason),
                                      QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return;
    } else if (bUpdate) {
        // The records stay here until the caller has asked the user; a stopped scan never gets
        // this far, so that its records go with the dialog.
        m_nScanTotal = result.total;
        if (result.errors)
            m_strScanErrors = ScanErrorsText(result);
        m_bScanCompleted = true;
    } else {
        owner->FinishAddDisk(m_job, m_worker.Records(), result.total);
    }
    EndWork();
}

void CQuandrelWaitDlg::EndWork()
{
    m_bDone = true;
    done(0);
}
