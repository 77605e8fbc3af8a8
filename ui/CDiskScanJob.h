#pragma once
// CDiskScanJob: one scan of a folder for the catalogs, as adding a disk and updating a disk run
// it. Parameters go in at construction; what happens comes out as signals, on the thread that
// made the job (the user-interface thread): ProgressChanged while the scan runs, ScanError once
// per failure the scanner reports, then Finished, for the owner to take the records or undo its
// preparations, and Ended, after which the view that showed the job closes. No widget and no
// open catalog is touched here; the owner keeps the job only while it runs.

#include "model/item_list.h"
#include "model/scanner.h"
#include "ui/CAddDiskWorker.h"

#include <QObject>
#include <QString>

class CDirectoryLister;

class CDiskScanJob final : public QObject
{
    Q_OBJECT

  public:
    struct CParams {
        QString strPath;                           // the folder to scan
        const CDirectoryLister* pLister = nullptr; // null: the platform's listing
        bool bHidden = false;                      // names beginning with '.' too
        int nThreads = 0;                          // 0 lets the device choose (ScanThreadsSetting)
    };
    enum class Outcome {
        Running,
        Completed,  // the records, Total() and ErrorsText() are there to take
        Stopped,    // Stop() was called
        Failed,     // a failure was reported (ScanError): the records would be incomplete
        Unreadable, // the folder itself could not be read: UnreadableText()
        NoThread,   // no thread could be started
    };

    explicit CDiskScanJob(const CParams& params, QObject* parent = nullptr);

    const QString& Path() const { return m_params.strPath; }
    // Starts the scan; when no thread can be made the job ends at once (NoThread).
    void Start();
    // Asks a running scan to stop; its end then says Stopped.
    void Stop();
    bool IsRunning() const { return m_outcome == Outcome::Running; }
    // While the end is held (a box about a failure is up, and its loop may deliver the
    // worker's end), Finished and Ended wait; ReleaseEnd lets them come.
    void HoldEnd() { ++m_nHolds; }
    void ReleaseEnd();

    Outcome Result() const { return m_outcome; }
    CItemList& Records() { return m_worker.Records(); }
    qint64 Total() const { return m_nTotal; }
    // What a completed scan could not read ("3 folders or entries could not be read (...)"),
    // empty when it read everything.
    const QString& ErrorsText() const { return m_strErrors; }
    // "The folder cannot be read:" with the path and the reason.
    QString UnreadableText() const;

  Q_SIGNALS:
    void ProgressChanged(const CScanProgress& progress);
    void ScanError();
    void Finished();
    void Ended();

  private:
    void OnWorkerFinished();
    void End(Outcome outcome);

    CParams m_params;
    CAddDiskWorker m_worker;
    Outcome m_outcome = Outcome::Running;
    bool m_bFailed = false; // a failure was reported
    int m_nHolds = 0;
    bool m_bEndPending = false; // the worker finished while the end was held
    qint64 m_nTotal = 0;
    QString m_strErrors;
    QString m_strReason;
};
