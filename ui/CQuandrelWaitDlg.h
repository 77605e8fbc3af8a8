#pragma once
// CQuandrelWaitDlg: the "Please wait..." dialog that holds the main window while a disk is added.
//
// Once its modal loop runs, it asks the main window to prepare the add (catalog, name, disk
// node), starts the scan on a worker thread and shows the scan's progress in its group box. When
// the worker is done it has the main window take the records in, and then closes itself. Cancel,
// Escape and the close box stop the scan: the add is then undone and the dialog closes as soon
// as the worker has noticed. OK and Enter do nothing. The dialog ends only when the work does.

#include "ui/CAddDiskWorker.h"
#include "ui/CQuandrelDlg.h"

#include <QDialog>
#include <QHash>

class QLabel;

// Task codes of the wait dialog.
enum : qint32 {
    WAIT_TASK_ADD_DISK = 0,
    WAIT_TASK_UPDATE_DISK = 1, // scan a folder into the dialog's own list only; the caller takes it
};

struct WaitTask {
    CQuandrelDlg* pOwner = nullptr;
    CQuandrelWaitDlg* pWaitDlg = nullptr;
    qint32 nTask = WAIT_TASK_ADD_DISK; // any other code does no work and just closes
};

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
    // strScanPath: the folder an update scans (unused by an add, which reads the path edit).
    CQuandrelWaitDlg(CQuandrelDlg* pOwner, qint32 nTask = WAIT_TASK_ADD_DISK, const QString& strScanPath = QString());
    ~CQuandrelWaitDlg() override;

    // The control with this id (IDOK, IDCANCEL and the IDC_WAIT_ ones), or nullptr.
    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID); }
    // True until the work is over and the dialog has ended itself.
    bool IsWorking() const { return !m_bDone; }
    // Asks the scan to stop; the add leaves nothing behind.
    void StopScan();

    // An update's scan, once the dialog has ended: true when the scan ran to its end (a cancelled
    // or failed one gives false), and then its records (level 2 and more) and total size.
    bool ScanCompleted() const { return m_bScanCompleted; }
    CItemList& ScannedRecords() { return m_worker.Records(); }
    qint64 ScanTotal() const { return m_nScanTotal; }
    // What an update's completed scan could not read ("3 folders or entries could not be read
    // (...)"); empty when it read everything.
    const QString& ScanErrors() const { return m_strScanErrors; }
    // Whether an update scans names beginning with '.' (set before the dialog runs); an add
    // follows the window's check box.
    void SetUpdateHidden(bool bHidden) { m_bUpdateHidden = bHidden; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void OnOK() {}
    void OnCancel() { StopScan(); }

  private:
    // Starts the work; runs once, from the modal loop.
    void OnInitDialog();
    void OnProgress();
    void ShowProgress(const CScanProgress& progress);
    void OnScanError();
    void OnWorkerFinished();
    // The work is over: the dialog ends.
    void EndWork();

    WaitTask m_task;
    CQuandrelDlg::CAddDiskJob m_job;
    QString m_strScanPath;          // WAIT_TASK_UPDATE_DISK
    bool m_bScanCompleted = false;  // WAIT_TASK_UPDATE_DISK
    qint64 m_nScanTotal = 0;
    QString m_strScanErrors;        // WAIT_TASK_UPDATE_DISK
    bool m_bUpdateHidden = false;   // WAIT_TASK_UPDATE_DISK
    CAddDiskWorker m_worker;
    QHash<int, QWidget*> m_controls;
    QLabel* m_staticFolders = nullptr;
    QLabel* m_staticFiles = nullptr;
    QLabel* m_staticBytes = nullptr;
    QLabel* m_staticCurrent = nullptr;
    bool m_bStarted = false;
    bool m_bDone = false;
    int m_nPendingErrors = 0;        // scan errors not shown yet
    bool m_bScanFailed = false; // an error was reported: the add is undone at the end
    bool m_bShowingError = false;    // an error box is up (its loop may deliver more signals)
    bool m_bFinishPending = false;   // the worker finished while an error box was up
};
