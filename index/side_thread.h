#pragma once
// Work run beside the caller's: on a second thread, or on the caller's own one when no thread can
// start. It is waited for by Wait() or, at the latest, when the object goes.

#include <functional>
#include <system_error>
#include <thread>

class CSideThread {
public:
    explicit CSideThread(const std::function<void()>& work)
    {
        try {
            m_thread = std::thread(work);
        } catch (const std::system_error&) {
            work();  // no thread: one after the other
        }
    }
    ~CSideThread() { Wait(); }
    CSideThread(const CSideThread&) = delete;
    CSideThread& operator=(const CSideThread&) = delete;

    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
