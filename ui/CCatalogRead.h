#pragma once
// CCatalogRead: one catalog file read on a worker thread into a list of its own. The window waits
// for it with its event loop running; the command line's first file starts reading while the
// window is still being built. Nothing here touches a widget.

#include "model/catalog_file.h"
#include "ui/CCatalogDocument.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class CCatalogRead final
{
  public:
    // The stamp is taken now, before the read, so that a change made while reading is seen at
    // Save. `beforeRead` runs on the reading thread first (a test hook).
    explicit CCatalogRead(const QString& path, std::function<void()> beforeRead = {});
    ~CCatalogRead(); // a read still running is stopped and waited for
    CCatalogRead(const CCatalogRead&) = delete;
    CCatalogRead& operator=(const CCatalogRead&) = delete;

    // Starts the read on a worker thread, or runs it here when no thread can start.
    void Start();
    bool IsStarted() const { return m_bStarted; }
    QThread* Worker() const { return m_worker.get(); } // null once it ran here
    bool IsFinished() const;
    void Wait();

    std::atomic<bool>* CancelFlag() { return &m_cancel; }
    qint64 BytesRead() const { return m_bytesRead; }
    qint64 BytesTotal() const { return m_bytesTotal; }

    // After the read: its records (taken by the caller), outcome, and whether the cancel flag stopped it
    // (the records are then dropped).
    const QString& Path() const { return m_path; }
    const CFileStamp& Stamp() const { return m_stamp; }
    CItemList& Records() { return m_list; }
    const CReadResult& Result() const { return m_result; }
    bool WasCancelled() const { return m_bCancelled; }

  private:
    void Run();

    QString m_path;
    CFileStamp m_stamp;
    std::function<void()> m_beforeRead;
    CItemList m_list;
    CReadResult m_result;
    bool m_bStarted = false;
    bool m_bCancelled = false;
    std::atomic<qint64> m_bytesRead{0};
    std::atomic<qint64> m_bytesTotal{0};
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_worker;
};
