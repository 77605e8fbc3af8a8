#pragma once
// The checks a walk makes between records, which the walk over the list and the snapshot search
// share. For the search's own files only.

#include "model/item_list.h"
#include "model/search_matcher.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace search_detail {

constexpr unsigned kCancelCheckMask = 4095;  // check the cancel flag every 4096 records

// Records are mostly allocated in list order (a catalog is loaded or scanned in one go), so the
// nodes and name texts that come next lie at ascending addresses. A hint a few pages ahead of the
// current node hides much of the memory latency of the walk, which the hardware does not prefetch
// across pages. A prefetch never faults, whatever the address.
inline void PrefetchAhead(POSITION position)
{
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(position) + 4096));
#else
    (void)position;
#endif
}

inline void Prefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

inline bool IsCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The checks a walk makes between records: cancellation, and for a regular expression (whose
// cost per name has no useful bound) the time budget, at every record.
class CWalkGuard {
public:
    CWalkGuard(const CSearchMatcher& matcher, const std::atomic<bool>* cancel, qint64 spentNs = 0)
        : m_mask(matcher.IsRegex() ? 0 : kCancelCheckMask),
          m_bTimed(matcher.IsRegex()),
          m_start(CClock::now() - std::chrono::nanoseconds(spentNs)),
          m_cancel(cancel)
    {
    }
    // False when the walk must stop; *error is set when it failed rather than was cancelled.
    bool Check(QString* error)
    {
        if ((++m_count & m_mask) != 0)
            return true;
        if (IsCancelled(m_cancel))
            return false;
        if (m_bTimed && CClock::now() - m_start > std::chrono::milliseconds(kRegexSearchBudgetMs)) {
            if (error)
                *error = TooLongText();
            return false;
        }
        return true;
    }
    qint64 SpentNs() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(CClock::now() - m_start).count();
    }

private:
    using CClock = std::chrono::steady_clock;
    unsigned m_count = 0;
    unsigned m_mask;
    bool m_bTimed;
    CClock::time_point m_start;
    const std::atomic<bool>* m_cancel;
};

inline void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace search_detail
