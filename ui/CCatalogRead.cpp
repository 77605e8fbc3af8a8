/*
 * Reads one catalog file into this object's own list, on a worker thread when one starts and on
 * the calling thread otherwise. The window polls the byte counters and may set the cancel flag;
 * both are atomics because the reading thread writes or reads them while the window runs. Run
 * turns a lack of memory into a result carrying the system's ENOMEM text, and a cancel into an
 * empty list.
 */
#include "ui/CCatalogRead.h"

#include <QThread>

#include <cerrno>
#include <cstring>
#include <new>

CCatalogRead::CCatalogRead(const QString& path, std::function<void()> beforeRead)
    : m_path(path), m_stamp(CFileStamp::Of(path)), m_beforeRead(std::move(beforeRead))
{
}

CCatalogRead::~CCatalogRead()
{
    m_cancel = true;
    Wait();
}

void CCatalogRead::Start()
{
    m_bStarted = true;
    // The thread's function captures this, so it must end before the object goes; the destructor
    // sets the cancel flag and waits for that.
    m_worker.reset(QThread::create([this] { Run(); }));
    m_worker->start();
    // A thread that failed to start neither runs nor has finished: the read then runs here and
    // blocks, and Worker returns null.
    if (!m_worker->isRunning() && !m_worker->isFinished()) {
        m_worker.reset();
        Run();
    }
}

bool CCatalogRead::IsFinished() const
{
    return !m_worker || m_worker->isFinished();
}

void CCatalogRead::Wait()
{
    if (m_worker)
        m_worker->wait();
}

void CCatalogRead::Run()
{
    struct CReadCancelled {
    };
    if (m_beforeRead)
        m_beforeRead();
    try {
        m_result = ReadCatalogFile(m_list, m_path, [this](qint64 done, qint64 total) {
            m_bytesRead = done;
            m_bytesTotal = total;
            // Checked at each progress report, so a cancel takes effect at the next report the
            // reader makes.
            if (m_cancel)
                throw CReadCancelled();
        });
    } catch (const std::bad_alloc&) {
        m_result = CReadResult{};
        m_result.reason = QString::fromLocal8Bit(std::strerror(ENOMEM));
    } catch (const CReadCancelled&) {
        m_result = CReadResult{};
        m_bCancelled = true;
    }
    if (m_bCancelled)
        m_list.RemoveAll();
}
