#pragma once
// CQuandrelWaitDlg: the "Please wait..." dialog shown while a disk scan job runs (adding or
// updating a disk). It knows only the job: once its modal loop runs it starts the job, shows the
// scan's progress in its group box and a box per failure the scan reports, and closes itself
// when the job has ended. Cancel, Escape and the close box stop the scan; OK and Enter do
// nothing. The owner window holds itself while the dialog is up (CQuandrelDlg::RunWaitDialog).

#include "model/scanner.h"
#include "ui/CDialogUnits.h"

#include <QDialog>
#include <QHash>

class CDiskScanJob;
class IPrompter;
class QLabel;

// Controls of the wait dialog.
enum : int {
    IDC_WAIT_GROUP = 1024,
    IDC_WAIT_FOLDERS = 1025,
    IDC_WAIT_FILES = 1026,
    IDC_WAIT_BYTES = 1027,
    IDC_WAIT_CURRENT = 1028,
};

class CQuandrelWaitDlg final : public QDialog
{
    Q_OBJECT

  public:
    // The boxes go through `pPrompter`, owned by `parent` (the window the job works for).
    CQuandrelWaitDlg(QWidget* parent, CDiskScanJob& job, IPrompter* pPrompter, const CDialogUnits& units);
    ~CQuandrelWaitDlg() override;

    // The control with this id (IDOK, IDCANCEL and the IDC_WAIT_ ones), or nullptr.
    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID); }
    // True until the job is over and the dialog has ended itself.
    bool IsWorking() const { return !m_bDone; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override {}
    void reject() override { StopScan(); }

  private:
    void StopScan();
    void ShowProgress(const CScanProgress& progress);
    void OnScanError();
    void OnJobEnded();
    // The work is over: the dialog ends.
    void EndWork();

    CDiskScanJob& m_job;
    IPrompter* m_pPrompter;
    QHash<int, QWidget*> m_controls;
    QLabel* m_staticFolders = nullptr;
    QLabel* m_staticFiles = nullptr;
    QLabel* m_staticBytes = nullptr;
    QLabel* m_staticCurrent = nullptr;
    bool m_bStarted = false;
    bool m_bDone = false;
    int m_nPendingErrors = 0;     // scan errors not shown yet
    bool m_bShowingError = false; // an error box is up (its loop may deliver more signals)
};
