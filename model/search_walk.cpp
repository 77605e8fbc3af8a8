/*
 * Walks the item list in list order while CSearchContext keeps the current catalog, disk and stack
 * of open folders, so that every hit can say where it lies. Visit updates that context and asks
 * the matcher; MakeHit, called right after a Visit that hit, builds the folder path lazily and
 * reuses the part shared with the previous hit. SearchItemList drives the whole list through
 * WalkOne inside GuardedWalk, which turns running out of memory into an error, and FindItems
 * collects its hits. CSearchRun does the same walk in slices, carrying the guard's elapsed time
 * from one Step to the next so the time budget covers the whole run.
 */
#include "model/search_walk.h"

#include "model/search_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

using namespace search_detail;

bool CSearchContext::Visit(POSITION position, const TItem& item, const CSearchMatcher& matcher)
{
    const qint32 level = item.level;
    if (level < 2) {
        // A catalog starts afresh (no disk yet); a disk empties the folder stack. Negative levels
        // (only a hand-edited file holds them) change nothing.
        if (level == 0) {
            m_strCatalog = item.name;
            m_strDisk.clear();
            m_posDisk = nullptr;
        } else if (level == 1) {
            m_strDisk = item.name;
            m_posDisk = position;
        } else {
            return false;
        }
        m_folders.clear();
        m_bPathValid = false;
        return false;
    }
    // Folders at this record's level and deeper are closed now.
    while (!m_folders.empty() && m_folders.back().level >= level)
        m_folders.pop_back();
    // The cached path covers m_nPathDepth folders; once the stack is shallower than that, the
    // cache names closed folders and MakeHit must rebuild it.
    if (m_folders.size() < m_nPathDepth)
        m_bPathValid = false;
    bool failed = false;
    const bool hit = matcher.Matches(item, &failed);
    if (failed) {
        // The record counts as neither hit nor miss: callers tell failure from a miss only by
        // Failure() being non-empty.
        m_strFailure = GaveUpText(item.name);
        return false;
    }
    // Pushed after matching, so a folder that is itself a hit sits on top of the stack when
    // MakeHit runs.
    if (item.kind == ITEM_FOLDER)
        m_folders.push_back(TFolder{&item.name, position, level});
    return hit;
}

TSearchHit CSearchContext::MakeHit(POSITION position, const TItem& item)
{
    // A folder just visited is on the stack already; its path ends before it.
    size_t depth = m_folders.size();
    if (depth > 0 && m_folders[depth - 1].position == position)
        --depth;
    // The cache is kept only when it is a prefix of the path wanted. Example: cache "a/" (depth 1)
    // and folders a, b open give "a/b/" by appending b alone; a cache of depth 3 here starts over
    // from empty.
    if (!m_bPathValid || m_nPathDepth > depth) {
        m_strPath.clear();
        m_nPathDepth = 0;
        m_bPathValid = true;
    }
    for (; m_nPathDepth < depth; ++m_nPathDepth) {
        m_folders[m_nPathDepth].name->AppendTo(m_strPath);
        m_strPath += QLatin1Char('/');
    }

    TSearchHit hit;
    hit.position = position;
    // The innermost open folder, else the disk; m_posDisk is null until a disk follows the
    // catalog.
    hit.parent = depth > 0 ? m_folders[depth - 1].position : m_posDisk;
    hit.catalog = m_strCatalog;
    hit.disk = m_strDisk;
    hit.path = m_strPath;
    hit.name = item.name;
    hit.kind = item.kind;
    hit.size = item.size;
    hit.time = item.time;
    return hit;
}

namespace {

// One record of a whole walk: false when the walk stops there (the sink declined, the matcher
// failed, cancelled, over the time budget).
bool WalkOne(CSearchContext& context, CWalkGuard& guard, POSITION position, const TItem& item,
             const CSearchMatcher& matcher, const CSearchSink& sink, QString* error)
{
    if (context.Visit(position, item, matcher)) {
        if (!sink(context.MakeHit(position, item)))
            return false;
    } else if (!context.Failure().isEmpty()) {
        SetError(error, context.Failure());
        return false;
    }
    // After each record, so cancellation and the time budget stop the walk between records.
    return guard.Check(error);
}

// Runs walk(context, guard); running out of memory fails the walk with the system's reason.
template <class Walk>
bool GuardedWalk(const CSearchMatcher& matcher, const std::atomic<bool>* cancel, QString* error, Walk&& walk)
{
    // An invalid matcher reaches no record and reports the walk as finished; FindItems has already
    // copied the matcher's error.
    if (!matcher.IsValid())
        return true;
    try {
        CSearchContext context;
        CWalkGuard guard(matcher, cancel);
        return walk(context, guard);
    } catch (const std::bad_alloc&) {
        SetError(error, QString::fromLocal8Bit(std::strerror(ENOMEM)));
        return false;
    }
}

}  // namespace

bool SearchItemList(const CItemList& list, const CSearchMatcher& matcher, const CSearchSink& sink,
                    const std::atomic<bool>* cancel, QString* error)
{
    return GuardedWalk(matcher, cancel, error, [&](CSearchContext& context, CWalkGuard& guard) {
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const POSITION current = pos;
            PrefetchAhead(current);
            // `current` is saved first because GetNext moves pos on to the following record.
            if (!WalkOne(context, guard, current, list.GetNext(pos), matcher, sink, error))
                return false;
        }
        return true;
    });
}

std::vector<TSearchHit> FindItems(const CItemList& list, const TSearchQuery& query, QString* error)
{
    std::vector<TSearchHit> hits;
    const CSearchMatcher matcher(query);
    // The matcher's own error comes first; a failing walk then writes its reason through SetError.
    if (error)
        *error = matcher.GetError();
    // The sink never declines and there is no cancel flag, so false means failure, and the partial
    // hits are dropped.
    if (!SearchItemList(list, matcher, [&hits](TSearchHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        }, nullptr, error))
        hits.clear();
    return hits;
}

// A null start makes an invalid search done before its first Step.
CSearchRun::CSearchRun(const CItemList& list, const CSearchMatcher& matcher)
    : m_list(list), m_matcher(matcher), m_posNext(matcher.IsValid() ? list.GetHeadPosition() : nullptr)
{
}

bool CSearchRun::Step(int nRecords, std::vector<TSearchHit>& hits)
{
    // The guard starts from the time already spent, so the time budget spans every slice, not each
    // one.
    CWalkGuard guard(m_matcher, nullptr, m_nElapsedNs);
    for (int n = std::max(nRecords, 1); n > 0 && m_posNext; --n) {
        const POSITION current = m_posNext;
        PrefetchAhead(current);
        const TItem& item = m_list.GetNext(m_posNext);
        if (m_context.Visit(current, item, m_matcher)) {
            hits.push_back(m_context.MakeHit(current, item));
        } else if (!m_context.Failure().isEmpty()) {
            m_strError = m_context.Failure();
            m_posNext = nullptr;
        }
        // Skipped once the end is reached or the matcher failed; a failed check ends the run with
        // its reason in m_strError.
        if (m_posNext && !guard.Check(&m_strError))
            m_posNext = nullptr;
    }
    m_nElapsedNs = guard.SpentNs();
    return m_posNext == nullptr;
}
