#include "ui/CFindRunner.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A thread that runs jobs one after another, in the order posted; on destruction it runs the
// jobs still queued, then ends. Jobs and their data pass through a standard mutex, which thread
// checkers see, rather than through the toolkit's queues, which they cannot see into.
class CFindWorker
{
  public:
    CFindWorker() : m_thread([this] { Run(); }) {}
    ~CFindWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    CFindWorker(const CFindWorker&) = delete;
    CFindWorker& operator=(const CFindWorker&) = delete;

    void Post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

  private:
    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(); // what the job holds is freed here too, on this thread
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_bStop = false;
    std::thread m_thread; // last: starts once the members above exist
};

CFindRunner::CFindRunner(std::function<void(TFindResult&& result)> onResult)
    : m_onResult(std::move(onResult)), m_pWorker(std::make_unique<CFindWorker>())
{
}

CFindRunner::~CFindRunner()
{
    // The worker reads only its snapshot, but it hands its result to this runner: it stops first.
    Cancel();
    m_pWorker.reset();
}

void CFindRunner::Post(std::function<void()> job)
{
    m_pWorker->Post(std::move(job));
}

void CFindRunner::Deliver(quint64 nGeneration, TFindResult&& result)
{
    m_handOver.Post(nGeneration, std::move(result));
    QMetaObject::invokeMethod(this, "OnResultReady", Qt::QueuedConnection);
}

void CFindRunner::SearchLibrary(const QString& folder, const TSearchQuery& query)
{
    const auto ticket = m_handOver.Start();
    Post([this, folder, query, ticket] {
        TFindResult result;
        result.bLibrary = true;
        const bool bComplete = SearchLibraryFolder(folder, query, result.hits, result.refs, ticket.cancel.get(),
                                                   &result.strError);
        if (!bComplete && result.strError.isEmpty())
            return; // cancelled
        if (!result.strError.isEmpty()) {
            std::vector<TSearchHit>().swap(result.hits);
            result.refs.clear();
        }
        Deliver(ticket.nGeneration, std::move(result));
    });
}

void CFindRunner::SearchCatalogs(const CItemList& list, const CSearchMatcher& matcher)
{
    // The list is read here, on its own thread, and never by the worker.
    if (!m_snapshot)
        m_snapshot = std::make_shared<const CSearchSnapshot>(list);
    const auto ticket = m_handOver.Start();
    Post([this, snapshot = m_snapshot, matcher, ticket] {
        TFindResult result;
        std::vector<TSearchHit>& hits = result.hits;
        const bool bComplete = SearchSnapshot(
            *snapshot, matcher,
            [&hits](TSearchHit&& hit) {
                hits.push_back(std::move(hit));
                return true;
            },
            ticket.cancel.get(), &result.strError);
        if (!bComplete && result.strError.isEmpty())
            return; // cancelled: whatever cancelled it has made this result stale
        if (!result.strError.isEmpty())
            std::vector<TSearchHit>().swap(hits); // a failed search shows no hits, and frees them here
        Deliver(ticket.nGeneration, std::move(result));
    });
}

void CFindRunner::OnResultReady()
{
    bool bCurrent = false;
    std::optional<TFindResult> result = m_handOver.Take(&bCurrent);
    if (!result)
        return;
    if (!bCurrent) {
        // A newer query or a change of the catalogs came first: the hits may name records that
        // are gone, and are never shown.
        Dispose(std::move(result->hits));
        return;
    }
    m_onResult(std::move(*result));
}
