#pragma once
// CAddDiskWorker: scans the folder of a new disk on a thread of its own.
//
// The thread records into a private item list and touches nothing else: no widget, no record of
// the open catalogs. It speaks to the user-interface thread only through queued signals:
// ProgressChanged (the figures are read with TakeProgress()), ScanError (once per failure the scanner
// reports) and Finished, its last act. Signals of one worker arrive in the order they were sent,
// so every ScanError comes before Finished. After Finished, Join() ends the thread and hands over
// the records, which the caller then splices into the open catalogs. Stop() asks a running scan
// to end early; it may be called at any time from the user-interface thread.

#include "model/item_list.h"
#include "model/scanner.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class CDirectoryLister;

class CAddDiskWorker final : public QObject
{
    Q_OBJECT

  public:
    explicit CAddDiskWorker(QObject* parent = nullptr);
    // Waits for a thread that is still running.
    ~CAddDiskWorker() override;

    CAddDiskWorker(const CAddDiskWorker&) = delete;
    CAddDiskWorker& operator=(const CAddDiskWorker&) = delete;

    // Starts recording `path` (entries at level 2, sub-folders included, dot-names when bHidden)
    // through `pLister` (null: the platform's listing). False when no thread could be made. One
    // scan per worker.
    // nThreads: 0 lets the device and the machine choose, 1 or 2 forces that many.
    bool Start(const QString& path, const CDirectoryLister* pLister = nullptr, bool bHidden = false, int nThreads = 0);
    // Asks the scan to end; its result then says `stopped`.
    void Stop() { m_bStop.store(true); }

    // The latest figures of the scan; the next report queues a new ProgressChanged.
    CScanProgress TakeProgress();

    // After Finished: waits for the thread's end (it has nothing left to do) and returns what
    // the scan found: the total size of the files, whether it was stopped, whether the folder
    // could not be read and why. The records are then in Records().
    ScanResult Join();
    // The scanned records, in pre-order; for the caller to splice away after Join().
    CItemList& Records() { return m_list; }

  Q_SIGNALS:
    void ProgressChanged();
    void ScanError();
    void Finished();

  private:
    void Run(const QString& path, const CDirectoryLister* pLister, bool bHidden, int nThreads);

    std::thread m_thread;
    // Written by the thread only, until Join().
    CItemList m_list{64};
    ScanResult m_result;
    std::atomic_bool m_bStop{false};

    std::mutex m_mutex;
    CScanProgress m_progress;       // guarded by m_mutex
    bool m_bProgressPosted = false; // guarded: a ProgressChanged not taken yet
};
