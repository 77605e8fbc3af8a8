#include "ui/CQuandrelWaitDlg.h"

#include "ui/CDiskScanJob.h"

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

CQuandrelWaitDlg::CQuandrelWaitDlg(QWidget* parent, CDiskScanJob& job, IPrompter* pPrompter,
                                   const CDialogUnits& units)
    : QDialog(parent), m_job(job), m_pPrompter(pPrompter)
{
    setWindowTitle(QStringLiteral("Please wait..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Not modal: the main window holds itself (CQuandrelDlg::RunWaitDialog), so that its close box
    // works.

    auto rect = [&units](int x, int y, int cx, int cy) { return units.Map(QRect(x, y, cx, cy)); };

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
    connect(cancel, &QPushButton::clicked, this, &CQuandrelWaitDlg::StopScan);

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

    connect(&m_job, &CDiskScanJob::ProgressChanged, this, [this](const CScanProgress& progress) {
        if (!m_bDone)
            ShowProgress(progress);
    });
    connect(&m_job, &CDiskScanJob::ScanError, this, &CQuandrelWaitDlg::OnScanError);
    connect(&m_job, &CDiskScanJob::Ended, this, &CQuandrelWaitDlg::OnJobEnded);
}

CQuandrelWaitDlg::~CQuandrelWaitDlg() = default;

void CQuandrelWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The work starts once the modal loop runs, so that its end can always end the loop.
    if (!m_bStarted) {
        m_bStarted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                CScanProgress start;
                start.currentFolder = m_job.Path();
                ShowProgress(start);
                m_job.Start();
            },
            Qt::QueuedConnection);
    }
}

void CQuandrelWaitDlg::closeEvent(QCloseEvent* event)
{
    // The job still changes the catalogs: the dialog ends when the work does.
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
        m_job.Stop();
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
    // the job's end, which waits for the boxes.
    ++m_nPendingErrors;
    if (m_bShowingError)
        return;
    m_bShowingError = true;
    m_job.HoldEnd();
    while (m_nPendingErrors > 0) {
        --m_nPendingErrors;
        m_pPrompter->MessageBox(parentWidget(), QString::fromLatin1(kScanErrorText), QStringLiteral("Error"),
                                MB_OK | MB_ICONERROR);
    }
    m_bShowingError = false;
    m_job.ReleaseEnd();
}

void CQuandrelWaitDlg::OnJobEnded()
{
    switch (m_job.Result()) {
    case CDiskScanJob::Outcome::NoThread:
        m_pPrompter->MessageBox(this, QStringLiteral("Failed to create worker thread!"),
                                QStringLiteral("Fatal Error"), MB_OK | MB_ICONERROR);
        EndWork();
        break;
    case CDiskScanJob::Outcome::Unreadable:
        EndWork(); // the dialog goes before the message comes
        m_pPrompter->MessageBox(parentWidget(), m_job.UnreadableText(), QStringLiteral("Error"),
                                MB_OK | MB_ICONERROR);
        break;
    default:
        EndWork();
        break;
    }
}

void CQuandrelWaitDlg::EndWork()
{
    m_bDone = true;
    done(0);
}
