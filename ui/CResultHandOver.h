#pragma once
// CResultHandOver: how a search that runs off the window's thread hands its result back, and how
// a result of an older search is told from the current one's.
//
// Start gives a search a generation number and a cancel flag of its own (a ticket, which goes to
// the thread that runs it). Starting another search or Cancel sets the flag and moves on to a new
// generation, so that the older search's result is stale when it arrives. The searching thread
// posts its result with its generation (Post); the window's thread takes it (Take) and learns
// whether it is the current search's. Start, Cancel, Take and IsRunning belong to the window's
// thread; Post may be called from any thread.

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

template <class T> class CResultHandOver
{
  public:
    struct TTicket {
        quint64 nGeneration = 0;
        std::shared_ptr<std::atomic<bool>> cancel; // set when the search is no longer wanted
    };

    // Cancels the running search, if any, and begins a new one.
    TTicket Start()
    {
        Cancel();
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        m_bRunning = true;
        return TTicket{m_nGeneration, m_cancel};
    }

    // Stops the running search, if any: its result will be stale.
    void Cancel()
    {
        if (m_cancel)
            m_cancel->store(true, std::memory_order_relaxed);
        m_cancel.reset();
        ++m_nGeneration;
        m_bRunning = false;
    }

    // A search has been started and its result has not been taken yet.
    bool IsRunning() const { return m_bRunning; }

    // Keeps the result of the search of `nGeneration` for Take. A result not taken yet is older
    // still: it is freed here, on the calling thread, outside the lock.
    void Post(quint64 nGeneration, T&& result)
    {
        std::optional<std::pair<quint64, T>> replaced;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            replaced.swap(m_ready);
            m_ready.emplace(nGeneration, std::move(result));
        }
    }

    // The result posted, if any; *pCurrent tells whether it is the current search's, which then
    // has ended. A stale result is the caller's to free.
    std::optional<T> Take(bool* pCurrent)
    {
        std::optional<std::pair<quint64, T>> ready;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ready.swap(m_ready);
        }
        *pCurrent = false;
        if (!ready)
            return std::nullopt;
        if (ready->first == m_nGeneration) {
            *pCurrent = true;
            m_bRunning = false;
            m_cancel.reset();
        }
        return std::move(ready->second);
    }

  private:
    quint64 m_nGeneration = 0;
    bool m_bRunning = false;
    std::shared_ptr<std::atomic<bool>> m_cancel; // of the running search
    std::mutex m_mutex;
    std::optional<std::pair<quint64, T>> m_ready; // written by the searching thread
};
