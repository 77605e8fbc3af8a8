#include "ui/CAddDiskWorker.h"

#include <system_error>

CAddDiskWorker::CAddDiskWorker(QObject* parent) : QObject(parent) {}

CAddDiskWorker::~CAddDiskWorker()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CAddDiskWorker::Start(const QString& path, const CDirectoryLister* pLister, bool bHidden, int nThreads)
{
    if (m_thread.joinable())
        return false;
    // A copy of its own, so that not even the text's storage is shared with the caller.
    QString ownPath(path.constData(), path.size());
    try {
        m_thread = std::thread(
            [this, p = std::move(ownPath), pLister, bHidden, nThreads] { Run(p, pLister, bHidden, nThreads); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CAddDiskWorker::Run(const QString& path, const CDirectoryLister* pLister, bool bHidden, int nThreads)
{
    CScanHooks hooks;
    hooks.threads = nThreads;
    hooks.lister = pLister;
    hooks.stop = &m_bStop;
    hooks.hidden = bHidden;
    hooks.onError = [this] { Q_EMIT ScanError(); };
    // The scanner reports a few times a second; a report the window has not taken yet is simply
    // brought up to date instead of queueing another.
    hooks.onProgress = [this](const CScanProgress& progress) {
        bool post = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_progress = progress;
            post = !m_bProgressPosted;
            m_bProgressPosted = true;
        }
        if (post)
            Q_EMIT ProgressChanged();
    };
    m_result = ScanFolder(m_list, path, 2, true, nullptr, hooks);
    m_result.last = nullptr;  // a position in the private list means nothing to the caller
    Q_EMIT Finished();
}

CScanProgress CAddDiskWorker::TakeProgress()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bProgressPosted = false;
    return m_progress;
}

ScanResult CAddDiskWorker::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}
