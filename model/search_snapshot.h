#pragma once
// A copy of the item list searched off the thread that owns the list, on every core. See search.h
// for how long its hits stay valid.

#include "model/item_list.h"
#include "model/search_matcher.h"
#include "model/search_walk.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Records a search range holds unless the snapshot is told otherwise.
constexpr int kSearchRangeRecords = 32768;

// A copy of the item list's records with their positions, to be searched off the owning thread.
// Taking it copies each record once (names are shared, not copied); the index that searches need
// is built by the first search, on the thread (and the cores) that runs it.
class CSearchSnapshot {
public:
    CSearchSnapshot();
    // nRangeRecords: records per search range (the unit of work handed to a core).
    explicit CSearchSnapshot(const CItemList& list, int nRangeRecords = kSearchRangeRecords);
    ~CSearchSnapshot();
    CSearchSnapshot(const CSearchSnapshot&) = delete;
    CSearchSnapshot& operator=(const CSearchSnapshot&) = delete;

    int GetCount() const { return static_cast<int>(m_records.size()); }

    struct TRecord {
        POSITION position;
        TItem item;
    };
    // The records in list order, for other walks over the same copy.
    const std::vector<TRecord>& Records() const { return m_records; }

    // The index that searches use, built on first use (once, whichever threads ask, on every
    // core); throws std::bad_alloc when memory runs out, and a later call tries again.
    struct TIndex;
    const TIndex& Index() const;
    size_t IndexRanges() const;  // builds the index if needed; the number of its ranges

private:
    std::vector<TRecord> m_records;
    size_t m_nRangeRecords = kSearchRangeRecords;
    mutable std::once_flag m_indexOnce;
    mutable std::unique_ptr<const TIndex> m_pIndex;
};

// As SearchItemList, over a snapshot; may run on any thread, and uses every core. The sink is
// called on the calling thread only, once the ranges are searched, in list order; after a
// cancellation it is not called at all.
bool SearchSnapshot(const CSearchSnapshot& snapshot, const CSearchMatcher& matcher,
                    const CSearchSink& sink, const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);
