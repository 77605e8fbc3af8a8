#include "model/scan_ahead.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr std::size_t kChunkEvents = 512;            // events handed over at a time
constexpr std::size_t kChunkNameBytes = 16 * 1024;   // names reserved with them
constexpr std::size_t kMaxBufferedEvents = 1 << 18;  // a stream the worker gets this far ahead of waits

enum class EEventKind : std::uint8_t { ENTRY, END, END_FAILED };

// One step of a listed folder tree, copied out of the walk that listed it.
struct CEvent {
    std::int64_t size = 0;
    std::int64_t time = 0;
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t branch = 0;  // a folder whose contents are the stream of this id
    EEventKind kind = EEventKind::END;
    bool isFolder = false;
    bool entered = false;      // its contents follow, closed by END or END_FAILED
    bool enterFailed = false;  // entering it ran out of memory
};

const CEvent kEnd{};
const CEvent kEndFailed{0, 0, 0, 0, 0, EEventKind::END_FAILED, false, false, false};

struct CChunk {
    std::vector<CEvent> events;
    std::vector<char> names;  // every name followed by a NUL
};

// What the walk of one branched-off folder listed: its entries, each entered folder's contents
// right after it, and an END closing every folder (the branched one last).
struct CStream {
    std::deque<std::unique_ptr<CChunk>> chunks;  // handed over and not read yet
    std::size_t buffered = 0;                    // events in `chunks`
    bool done = false;                           // nothing more will come
    bool broken = false;                         // the producer ran out of memory where it ends
    std::atomic_bool abandoned{false};           // nobody will read it
};

struct CWork {
    std::unique_ptr<CDirectoryWalk> walk;
    std::uint32_t id = 0;
};

class CScanAheadWalk final : public CDirectoryWalk {
public:
    CScanAheadWalk(std::unique_ptr<CDirectoryWalk> base, bool hidden, const std::atomic_bool* stop)
        : m_base(std::move(base)), m_bHidden(hidden), m_stop(stop)
    {
        m_readings.reserve(64);
        m_ownWork.reserve(4);  // the worker hands over one folder at a time, on request
    }

    ~CScanAheadWalk() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bQuit = true;
        }
        m_changed.notify_all();
        if (!m_worker.joinable())
            return;
        m_worker.join();
        m_streams.clear();
#ifdef __GLIBC__
        // What the worker listed ahead was freed into its own heap, which keeps it: given back,
        // so that a scan costs no more memory than its records.
        malloc_trim(0);
#endif
    }

    bool NextEntry(CDirEntry& entry) override
    {
        DropUnentered();
        m_bAtEnd = false;
        OfferWork();
        if (m_readings.empty()) {
            entry.branch = 0;  // a listing that never branches leaves it as it is
            if (!m_base->NextEntry(entry)) {
                m_bAtEnd = true;
                return false;
            }
            m_nHandedBranch = entry.branch;
            return true;
        }
        CReading& reading = m_readings.back();
        const CEvent* event = NextEvent(reading);
        if (event->kind != EEventKind::ENTRY) {
            m_bAtEnd = true;
            if (event->kind == EEventKind::END_FAILED)
                throw std::bad_alloc();
            return false;
        }
        m_last = event;
        entry.name = reading.chunk->names.data() + event->nameOffset;
        entry.nameLength = event->nameLength;
        entry.isFolder = event->isFolder;
        entry.size = event->size;
        entry.time = event->time;
        entry.branch = event->branch;
        m_nHandedBranch = event->branch;
        return true;
    }

    bool EnterFolder(const CDirEntry& folder) override
    {
        if (m_nHandedBranch != 0) {
            m_readings.emplace_back();
            m_readings.back().id = std::exchange(m_nHandedBranch, 0);
            m_last = nullptr;
            return true;
        }
        if (m_readings.empty()) {
            const bool entered = m_base->EnterFolder(folder);
            if (entered)
                m_bBaseSplittable = true;  // a new folder may have folders to hand out
            return entered;
        }
        const CEvent* event = std::exchange(m_last, nullptr);
        if (!event || !event->isFolder)
            return false;
        if (event->enterFailed)
            throw std::bad_alloc();
        if (!event->entered)
            return false;
        ++m_readings.back().depth;
        return true;
    }

    void LeaveFolder() override
    {
        DropUnentered();
        if (m_readings.empty()) {
            m_bAtEnd = false;
            m_base->LeaveFolder();
            return;
        }
        CReading& reading = m_readings.back();
        if (!std::exchange(m_bAtEnd, false))
            SkipFolder(reading);
        if (reading.depth > 0) {
            --reading.depth;
            return;
        }
        Release(reading.id);
        m_readings.pop_back();
    }

private:
    // A stream being read: the contents of a branched-off folder the scanner is inside.
    struct CReading {
        std::uint32_t id = 0;
        std::size_t depth = 0;  // folders entered below the branched-off one
        std::unique_ptr<CChunk> chunk;
        std::size_t next = 0;  // next event of `chunk`
        bool ended = false;    // the stream has nothing more
    };

    bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

    // The next event of a stream, waiting for it when need be; past its end, END (or END_FAILED
    // once, when its producer ran out of memory).
    const CEvent* NextEvent(CReading& reading)
    {
        while (!reading.ended && (!reading.chunk || reading.next >= reading.chunk->events.size())) {
            bool broken = false;
            reading.chunk = TakeChunk(reading.id, broken);
            reading.next = 0;
            if (!reading.chunk) {
                reading.ended = true;
                if (broken)
                    return &kEndFailed;
            }
        }
        if (reading.ended)
            return &kEnd;
        return &reading.chunk->events[reading.next++];
    }

    // Reads past the rest of the current folder of `reading`, its END included.
    void SkipFolder(CReading& reading)
    {
        std::size_t level = 0;
        for (;;) {
            const CEvent* event = NextEvent(reading);
            if (event->kind == EEventKind::ENTRY) {
                if (event->branch != 0)
                    Abandon(event->branch);
                if (event->entered)
                    ++level;
            } else if (level-- == 0) {
                return;
            }
        }
    }

    // The scanner did not enter the folder it was handed last (it ran out of memory recording
    // it): what was listed of it is dropped.
    void DropUnentered()
    {
        if (m_nHandedBranch != 0)
            Abandon(std::exchange(m_nHandedBranch, 0));
        const CEvent* event = std::exchange(m_last, nullptr);
        if (event && event->entered)
            SkipFolder(m_readings.back());
    }

    // Next chunk of stream `id`; null when it has ended. While the worker has not listed it yet
    // this thread lists what it can itself rather than wait.
    std::unique_ptr<CChunk> TakeChunk(std::uint32_t id, bool& broken)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        CStream& stream = *m_streams.at(id);
        bool asked = false;
        for (;;) {
            if (!stream.chunks.empty()) {
                std::unique_ptr<CChunk> chunk = std::move(stream.chunks.front());
                stream.chunks.pop_front();
                stream.buffered -= chunk->events.size();
                lock.unlock();
                m_changed.notify_all();  // the worker may wait for room
                return chunk;
            }
            if (stream.done) {
                broken = stream.broken;
                return nullptr;
            }
            CWork work;
            if (!m_ownWork.empty()) {
                work = std::move(m_ownWork.back());
                m_ownWork.pop_back();
            } else if (m_work.walk && m_work.id == id) {  // handed over, not started: taken back
                work = std::move(m_work);
                m_work = CWork();
                m_bWorkerIdle = true;
            }
            if (work.walk) {
                lock.unlock();
                Produce(*work.walk, work.id, false);
                work.walk.reset();
                lock.lock();
                continue;
            }
            if (!asked) {
                asked = true;
                m_bWantSplit = true;
            }
            m_bWaiting = true;
            m_changed.notify_all();  // a worker waiting for room goes on
            m_changed.wait(lock);
            m_bWaiting = false;
        }
    }

    // Gives the worker, when it has nothing to do, a folder of the base walk to list.
    void OfferWork()
    {
        if (!m_bBaseSplittable || !m_bWorkerIdle.load(std::memory_order_relaxed))
            return;
        if (!Split(*m_base, true))
            m_bBaseSplittable = false;  // until the base walk enters another folder
    }

    // Branches a folder off `walk` for the other thread: the worker (forWorker) or this one
    // (called on the worker). False when there was none.
    bool Split(CDirectoryWalk& walk, bool forWorker)
    {
        CWork work;
        try {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                work.id = m_nNextId++;
                m_streams.emplace(work.id, std::make_unique<CStream>());
            }
            work.walk = walk.Branch(work.id);
        } catch (const std::bad_alloc&) {
            // Nothing was branched off: the walk lists everything itself.
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!work.walk) {
            m_streams.erase(work.id);
            return false;
        }
        if (!forWorker) {
            m_ownWork.push_back(std::move(work));  // reserved: cannot throw
            lock.unlock();
            m_changed.notify_all();
            return true;
        }
        m_bWorkerIdle = false;
        m_work = std::move(work);
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                // No second thread: this one lists the folder when it gets there.
                m_ownWork.push_back(std::move(m_work));
                m_work = CWork();
                return true;  // m_bWorkerIdle stays false: nothing more is offered
            }
        }
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    void WorkerLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_bQuit || m_work.walk; });
            if (m_bQuit)
                return;
            CWork work = std::move(m_work);
            m_work = CWork();
            lock.unlock();
            Produce(*work.walk, work.id, true);
            work.walk.reset();  // its descriptors are closed before more work is taken
            lock.lock();
            m_bWorkerIdle = true;
        }
    }

    static CEvent& Append(CChunk& chunk, const CDirEntry& entry)
    {
        CEvent event;
        event.nameOffset = static_cast<std::uint32_t>(chunk.names.size());
        event.nameLength = static_cast<std::uint32_t>(entry.nameLength);
        event.size = entry.size;
        event.time = entry.time;
        event.branch = entry.branch;
        event.kind = EEventKind::ENTRY;
        event.isFolder = entry.isFolder;
        chunk.names.insert(chunk.names.end(), entry.name, entry.name + entry.nameLength);
        chunk.names.push_back('\0');
        chunk.events.push_back(event);
        return chunk.events.back();
    }

    static std::unique_ptr<CChunk> NewChunk()
    {
        auto chunk = std::make_unique<CChunk>();
        chunk->events.reserve(kChunkEvents + 1);
        chunk->names.reserve(kChunkNameBytes);
        return chunk;
    }

    // Hands a full chunk to the stream's reader; on the worker, waits while the reader is far
    // behind (unless it waits itself, for this or another stream).
    void Publish(CStream& stream, std::unique_ptr<CChunk> chunk, bool onWorker)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        stream.buffered += chunk->events.size();
        stream.chunks.push_back(std::move(chunk));
        if (m_bWaiting)
            m_changed.notify_all();
        if (onWorker) {
            m_changed.wait(lock, [&] {
                return stream.buffered < kMaxBufferedEvents || m_bQuit || m_bWaiting || stream.abandoned;
            });
        }
    }

    // Lists the whole tree of `walk` into the stream `id`, as the scanner would walk it: every
    // recorded entry, every recorded folder entered. On the worker it branches folders off for
    // the other thread when that one waits, and the other way round.
    void Produce(CDirectoryWalk& walk, std::uint32_t id, bool onWorker)
    {
        CStream* stream;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stream = m_streams.at(id).get();
        }
        std::unique_ptr<CChunk> chunk;
        bool broken = false;
        try {
            chunk = NewChunk();
            std::size_t depth = 0;
            bool splittable = true;
            CDirEntry entry;
            for (;;) {
                if (m_bQuit || Stopped() || stream->abandoned)
                    break;
                if (splittable) {
                    const bool wanted = onWorker ? m_bWantSplit.exchange(false)
                                                 : m_bWorkerIdle.load(std::memory_order_relaxed);
                    if (wanted && !Split(walk, !onWorker))
                        splittable = false;
                }
                bool finished = false;
                bool failed = false;
                try {
                    if (!walk.NextEntry(entry)) {
                        finished = true;
                    } else if (IsRecordedEntry(entry, m_bHidden)) {
                        CEvent& event = Append(*chunk, entry);
                        if (entry.isFolder && entry.branch == 0) {
                            try {
                                event.entered = walk.EnterFolder(entry);
                            } catch (const std::bad_alloc&) {
                                event.enterFailed = true;
                            }
                            if (event.entered) {
                                ++depth;
                                splittable = true;
                            }
                        }
                    }
                } catch (const std::bad_alloc&) {
                    finished = failed = true;
                }
                if (!finished) {
                    if (chunk->events.size() >= kChunkEvents) {
                        Publish(*stream, std::move(chunk), onWorker);
                        chunk = NewChunk();
                    }
                    continue;
                }
                chunk->events.push_back(failed ? kEndFailed : kEnd);
                if (depth == 0)
                    break;
                walk.LeaveFolder();
                --depth;
            }
        } catch (const std::bad_alloc&) {
            broken = true;  // the stream ends here
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (chunk && !chunk->events.empty()) {
                try {
                    stream->chunks.push_back(std::move(chunk));
                    stream->buffered += stream->chunks.back()->events.size();
                } catch (const std::bad_alloc&) {
                    broken = true;
                }
            }
            stream->done = true;
            stream->broken = broken;
            if (stream->abandoned)
                m_streams.erase(id);
        }
        m_changed.notify_all();
    }

    // Nobody will read stream `id`: its producer stops and what it listed goes.
    void Abandon(std::uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streams.find(id);
        if (it == m_streams.end())
            return;
        CStream& stream = *it->second;
        stream.abandoned = true;
        if (m_work.walk && m_work.id == id) {
            m_work = CWork();
            m_bWorkerIdle = true;
            stream.done = true;
        }
        for (auto work = m_ownWork.begin(); work != m_ownWork.end(); ++work) {
            if (work->id == id) {
                m_ownWork.erase(work);
                stream.done = true;
                break;
            }
        }
        if (stream.done)
            m_streams.erase(it);
        m_changed.notify_all();
    }

    // Stream `id` was read to its end.
    void Release(std::uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streams.find(id);
        if (it != m_streams.end() && it->second->done)
            m_streams.erase(it);
        else if (it != m_streams.end())
            it->second->abandoned = true;  // ended early by a stop: its producer stops too
    }

    const std::unique_ptr<CDirectoryWalk> m_base;
    const bool m_bHidden;
    const std::atomic_bool* const m_stop;

    // Used by the scanning thread only.
    std::vector<CReading> m_readings;    // innermost last; none: the base walk is read
    const CEvent* m_last = nullptr;      // the entry handed out last, while it may be entered
    std::uint32_t m_nHandedBranch = 0;   // branched-off folder handed out, not entered yet
    bool m_bAtEnd = false;               // NextEntry reported the end of the current folder
    bool m_bBaseSplittable = true;

    // Shared with the worker, under m_mutex unless atomic.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<std::uint32_t, std::unique_ptr<CStream>> m_streams;
    std::uint32_t m_nNextId = 1;
    CWork m_work;                       // for the worker
    std::vector<CWork> m_ownWork;       // branched off by the worker for this thread
    std::atomic_bool m_bWorkerIdle{true};
    std::atomic_bool m_bWantSplit{false};  // this thread waits for the worker's stream
    bool m_bWaiting = false;
    std::atomic_bool m_bQuit{false};
    std::thread m_worker;
};

}  // namespace

std::unique_ptr<CDirectoryWalk> MakeScanAheadWalk(std::unique_ptr<CDirectoryWalk> walk, bool hidden,
                                                  const std::atomic_bool* stop)
{
    return std::make_unique<CScanAheadWalk>(std::move(walk), hidden, stop);
}
