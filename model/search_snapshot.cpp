#include "model/search_snapshot.h"

#include "model/search_fold.h"
#include "model/search_guard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace search_detail;

// The snapshot's index: for each range of records, the names folded unit by unit through the table
// that the matcher folds with (so that comparing folded units is comparing as the matcher does),
// in one contiguous buffer of Latin-1 bytes for names whose folded units are all at most U+00FF
// and one of UTF-16 units for the others; for each record, the folder and the disk or catalog
// holding it, as the forward walk with context would find them.
struct CSearchSnapshot::TIndex {
    struct TSpan {
        quint32 offset;  // into the range's latin1 or wide buffer
        quint32 length;  // in units, kWideName set for the wide buffer; kUnfolded for neither
    };
    static constexpr quint32 kWideName = 0x80000000u;
    static constexpr quint32 kUnfolded = 0xFFFFFFFFu;  // too long for a span: compared as in the list
    static constexpr size_t kPaddingUnits = 16;         // after each buffer, for 16-byte loads at any name's end

    struct TRange {
        size_t first = 0;  // records [first, end)
        size_t end = 0;
        std::vector<TSpan> spans;  // one per record of the range
        std::vector<uchar> latin1;
        std::vector<char16_t> wide;
    };
    std::vector<qint32> parent;  // the folder holding the record (level 2 or more), or -1
    std::vector<qint32> owner;   // a record's disk, else its catalog, else -1; for a disk, its catalog
    std::vector<TRange> ranges;
};

namespace {

using TIndex = CSearchSnapshot::TIndex;
using TRecord = CSearchSnapshot::TRecord;

// The name's storage, header and first characters.
inline void PrefetchName(const TItem& item)
{
    Prefetch(item.name.Latin1Data());
}

// Asks for the block [data, data + bytes) to be backed by huge pages where the system offers them
// on request (Linux transparent huge pages): filling a large vector then takes one page fault per
// 2 MiB instead of one per 4 KiB, which on a virtual machine is most of the time it takes.
void AdviseHugePages(const void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // only a hint
#else
    (void)data;
    (void)bytes;
#endif
}

template <class T>
void ReserveLarge(std::vector<T>& vector, size_t count)
{
    vector.reserve(count);
    AdviseHugePages(vector.data(), vector.capacity() * sizeof(T));
}

// Runs task(t, worker) for t in [0, count) on the calling thread (worker 0) and on helper threads,
// one per further core (at most kMaxWorkers in all), each taking the next task not yet taken. The
// first exception thrown by a task stops the handing out of tasks and is rethrown here.
constexpr size_t kMaxWorkers = 8;

template <class Task>
void RunOnCores(size_t count, const Task& task)
{
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&](size_t worker) {
        try {
            for (size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                task(t, worker);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next.store(count, std::memory_order_relaxed);
        }
    };
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
    std::vector<std::thread> helpers;
    for (size_t worker = 1; worker < std::min(cores, count); ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // no further thread: the others do the work
        }
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The folder and the disk or catalog of every record, as CSearchContext::Visit finds them.
void BuildContext(const std::vector<TRecord>& records, TIndex& index)
{
    ReserveLarge(index.parent, records.size());
    ReserveLarge(index.owner, records.size());
    index.parent.assign(records.size(), -1);
    index.owner.assign(records.size(), -1);
    struct TFolder {
        qint32 level;
        qint32 record;
    };
    std::vector<TFolder> folders;
    qint32 catalog = -1, disk = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        const TItem& item = records[i].item;
        const qint32 record = static_cast<qint32>(i);
        if (item.level < 2) {
            if (item.level == 0) {
                catalog = record;
                disk = -1;
            } else if (item.level == 1) {
                index.owner[i] = catalog;
                disk = record;
            } else {
                continue;  // a negative level changes nothing
            }
            folders.clear();
            continue;
        }
        while (!folders.empty() && folders.back().level >= item.level)
            folders.pop_back();
        index.parent[i] = folders.empty() ? -1 : folders.back().record;
        index.owner[i] = disk >= 0 ? disk : catalog;
        if (item.kind == ITEM_FOLDER)
            folders.push_back(TFolder{item.level, record});
    }
}

// Appends the name folded unit by unit to the range's Latin-1 buffer, or to its wide buffer when a
// folded unit lies beyond U+00FF, and records where it went.
template <class Unit>
void AppendFolded(TIndex::TRange& range, const Unit* units, size_t length, const char16_t* fold)
{
    TIndex::TSpan span{0, TIndex::kUnfolded};
    const size_t at = range.latin1.size();
    if (length < TIndex::kWideName && at + length <= std::numeric_limits<quint32>::max()) {
        range.latin1.resize(at + length);
        uchar* out = range.latin1.data() + at;
        char16_t all = 0;
        for (size_t k = 0; k < length; ++k) {
            const char16_t c = fold[units[k]];
            all |= c;
            out[k] = static_cast<uchar>(c);
        }
        if (all <= 0xFF) {
            span = TIndex::TSpan{static_cast<quint32>(at), static_cast<quint32>(length)};
        } else {
            range.latin1.resize(at);
            const size_t wideAt = range.wide.size();
            if (wideAt + length <= std::numeric_limits<quint32>::max()) {
                range.wide.reserve(std::max(range.wide.capacity(), wideAt + length + 1024));
                for (size_t k = 0; k < length; ++k)
                    range.wide.push_back(fold[units[k]]);
                span = TIndex::TSpan{static_cast<quint32>(wideAt), static_cast<quint32>(length) | TIndex::kWideName};
            }
        }
    }
    range.spans.push_back(span);
}

void FoldRange(const std::vector<TRecord>& records, TIndex::TRange& range)
{
    const char16_t* fold = UnitFoldTable();
    ReserveLarge(range.spans, range.end - range.first);
    ReserveLarge(range.latin1, (range.end - range.first) * 24);
    for (size_t i = range.first; i < range.end; ++i) {
        const CItemName& name = records[i].item.name;
        if (name.IsLatin1())
            AppendFolded(range, reinterpret_cast<const uchar*>(name.Latin1Data()), static_cast<size_t>(name.size()), fold);
        else
            AppendFolded(range, name.Utf16Data(), static_cast<size_t>(name.size()), fold);
    }
    range.latin1.resize(range.latin1.size() + TIndex::kPaddingUnits);
    range.wide.resize(range.wide.size() + TIndex::kPaddingUnits);
}

// Whether text[0, length) contains literal[0, n), n >= 1. Candidates are the places where both
// the literal's first and last units are found, 16 bytes at a time; the text must be followed
// by at least 16 readable bytes.
template <class Unit>
bool ContainsUnits(const Unit* text, size_t length, const Unit* literal, size_t n)
{
    if (n > length)
        return false;
    const size_t last = length - n;
    const auto rest = [&](size_t at) {
        return n <= 2 || std::memcmp(text + at + 1, literal + 1, (n - 2) * sizeof(Unit)) == 0;
    };
#if defined(__SSE2__)
    constexpr size_t kStep = 16 / sizeof(Unit);
    constexpr unsigned kUnitBits = sizeof(Unit) == 1 ? 0x1u : 0x3u;
    __m128i first, lastUnit;
    if constexpr (sizeof(Unit) == 1) {
        first = _mm_set1_epi8(static_cast<char>(literal[0]));
        lastUnit = _mm_set1_epi8(static_cast<char>(literal[n - 1]));
    } else {
        first = _mm_set1_epi16(static_cast<short>(literal[0]));
        lastUnit = _mm_set1_epi16(static_cast<short>(literal[n - 1]));
    }
    for (size_t i = 0; i <= last; i += kStep) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + n - 1));
        __m128i both;
        if constexpr (sizeof(Unit) == 1)
            both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastUnit));
        else
            both = _mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, lastUnit));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both));
        if (last - i < kStep - 1)  // starts past `last` do not count
            mask &= (1u << ((last - i + 1) * sizeof(Unit))) - 1;
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (rest(i + bit / sizeof(Unit)))
                return true;
            mask &= ~(kUnitBits << bit);
        }
    }
    return false;
#else
    for (size_t i = 0; i <= last; ++i) {
        if (text[i] == literal[0] && text[i + n - 1] == literal[n - 1] && rest(i))
            return true;
    }
    return false;
#endif
}

}  // namespace

// A query as the snapshot's folded names answer it. The folded buffer holds fold(unit) for every
// unit of a name, which is what the matcher compares with its folded pattern: text and wildcard
// queries that ignore case are answered from the buffer alone. Case-sensitive queries use it to
// rule out names (a name holding the literal folds to a name holding the folded literal) and
// compare the rest as the matcher does; so do patterns beyond the BMP that ignore case, for every
// name, and regular expressions.
namespace {

// The plain characters a regular expression starts with (ASCII letters, digits, space and '_',
// which no option or escape changes; a character a quantifier follows is left out), when every
// match must contain them: the expression has no alternative ('|') anywhere. Empty when there
// are fewer than two. In any case setting the engine equates an ASCII letter only with what the
// unit fold table folds to it (k with U+212A, s with U+017F).
QString LeadingRegexLiteral(const QString& pattern)
{
    if (pattern.contains(QLatin1Char('|')))
        return QString();
    qsizetype n = 0;
    while (n < pattern.size()) {
        const char16_t c = pattern.at(n).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
              c == u'_'))
            break;
        ++n;
    }
    if (n > 0 && n < pattern.size()) {
        const char16_t next = pattern.at(n).unicode();
        if (next == u'?' || next == u'*' || next == u'{')
            --n;
    }
    return n >= 2 ? pattern.left(n) : QString();
}

}  // namespace

class CFoldedQuery {
public:
    explicit CFoldedQuery(const CSearchMatcher& matcher) : m_matcher(matcher)
    {
        m_bAll = matcher.m_bMatchAll;
        m_bRegex = matcher.IsRegex();
        if (m_bAll)
            return;
        const char16_t* fold = UnitFoldTable();
        if (m_bRegex) {
            // Names without the expression's leading literal are ruled out from the buffers, in
            // either case setting (folding keeps every name that holds the literal).
            for (const QChar c : LeadingRegexLiteral(matcher.m_strPattern))
                m_latin1Literal.push_back(static_cast<uchar>(fold[c.unicode()]));
            m_wideLiteral.assign(m_latin1Literal.begin(), m_latin1Literal.end());
            m_bLatin1Literal = true;
            return;
        }
        const QString& literal = matcher.m_strLiteral;
        if (!matcher.m_bCaseSensitive && !matcher.m_bBmpPattern) {
            m_bOriginalOnly = true;
            return;
        }
        for (const QChar c : literal)
            m_wideLiteral.push_back(matcher.m_bCaseSensitive ? fold[c.unicode()] : c.unicode());
        m_bLatin1Literal = true;
        for (const char16_t c : m_wideLiteral) {
            m_bLatin1Literal = m_bLatin1Literal && c <= 0xFF;
            m_latin1Literal.push_back(static_cast<uchar>(c));
        }
        m_bOriginal = matcher.m_bCaseSensitive;
        m_bWildcard = !matcher.m_bCaseSensitive && matcher.m_nMode == SEARCH_MODE_WILDCARD;
    }

    bool IsRegex() const { return m_bRegex; }

    // For a regular expression: false when the name of record `i` cannot match, by the buffers.
    bool RegexMayMatch(const TIndex::TRange& range, size_t i) const
    {
        return m_latin1Literal.empty() || FoldedAt(range, i) != 0;
    }

    // A copy of the matcher with a regular expression of its own, for one thread.
    static CSearchMatcher Detached(const CSearchMatcher& matcher)
    {
        CSearchMatcher copy = matcher;
        if (copy.IsRegex()) {
            copy.m_regex = QRegularExpression(matcher.m_regex.pattern(), matcher.m_regex.patternOptions());
            copy.m_regex.optimize();
        }
        return copy;
    }

    // Whether the name of record `i` (of `range`) matches; the kind, size and time are not looked at.
    bool NameMatches(const TIndex::TRange& range, size_t i, const TItem& item) const
    {
        if (m_bAll)
            return true;
        const int folded = m_bOriginalOnly ? -1 : FoldedAt(range, i);
        if (folded < 0)
            return m_matcher.MatchesName(item.name);
        return folded == 1 && (!m_bOriginal || m_matcher.MatchesName(item.name));
    }

private:
    // Whether the folded name of record `i` holds the literal (and fits the folded wildcard
    // pattern): 1 or 0; -1 when the name was left out of the buffers.
    int FoldedAt(const TIndex::TRange& range, size_t i) const
    {
        const TIndex::TSpan span = range.spans[i - range.first];
        if (span.length == TIndex::kUnfolded)
            return -1;
        return (span.length & TIndex::kWideName)
                   ? Folded(range.wide.data() + span.offset, span.length & ~TIndex::kWideName, m_wideLiteral)
                   : Folded(range.latin1.data() + span.offset, span.length, m_latin1Literal);
    }

    template <class Unit>
    bool Folded(const Unit* text, size_t length, const std::vector<Unit>& literal) const
    {
        if (!literal.empty()) {
            if (sizeof(Unit) == 1 && !m_bLatin1Literal)
                return false;  // a unit beyond U+00FF is in no Latin-1 name
            if (!ContainsUnits(text, length, literal.data(), literal.size()))
                return false;
        }
        if (!m_bWildcard)
            return true;
        const QString& pattern = m_matcher.m_strFolded;
        return WildcardMatch(Units(pattern), pattern.size(), text, static_cast<qsizetype>(length),
                             [](Unit c) { return static_cast<char16_t>(c); });
    }

    const CSearchMatcher& m_matcher;
    bool m_bAll = false;
    bool m_bRegex = false;
    bool m_bOriginalOnly = false;  // every name is compared as in the list
    bool m_bOriginal = false;      // names the buffer does not rule out are compared as in the list
    bool m_bWildcard = false;      // the folded wildcard pattern decides
    bool m_bLatin1Literal = false;
    std::vector<char16_t> m_wideLiteral;  // the literal, folded as the buffers are; may be empty
    std::vector<uchar> m_latin1Literal;   // the same in bytes, when m_bLatin1Literal
};

namespace {

// Hits made from the index: the same catalog, disk, path and parent as the walk with context
// gives. One maker serves one thread: the catalog and disk names it hands out are its own copies,
// so that threads making hits at once never share a reference count.
class CHitMaker {
public:
    CHitMaker(const std::vector<TRecord>& records, const TIndex& index) : m_records(records), m_index(index) {}

    // Hands take(hit) the hits for the records `which` (ascending) that are neither catalogs nor
    // disks and pass the matcher's filters, until take returns false (then false). Their records
    // and names lie anywhere in memory: they are read a batch of hits at a time, in stages.
    template <class Take>
    bool MakeAll(const std::vector<quint32>& which, const CSearchMatcher& matcher, const Take& take)
    {
        const size_t count = which.size();
        for (size_t base = 0; base < count; base += kBatch) {
            const size_t n = std::min(kBatch, count - base);
            // Each stage reads, for every hit of the batch, what the next stage needs; the reads
            // of one stage are independent, so the processor overlaps their cache misses.
            const TRecord* records[kBatch];
            qint32 folders[kBatch];
            for (size_t j = 0; j < n; ++j) {
                records[j] = &m_records[which[base + j]];
                folders[j] = m_index.parent[which[base + j]];
            }
            char16_t touched = 0;
            for (size_t j = 0; j < n; ++j) {
                touched |= FirstUnit(records[j]->item);
                if (folders[j] >= 0 && folders[j] != m_nPathFolder)
                    touched |= FirstUnit(Record(folders[j]).item);
            }
            m_touched = m_touched | touched;
            for (size_t j = 0; j < n; ++j) {
                const TItem& item = records[j]->item;
                if (item.level >= 2 && matcher.MatchesFilters(item) && !take(Make(which[base + j])))
                    return false;
            }
        }
        return true;
    }

private:
    TSearchHit Make(size_t i)
    {
        const TItem& item = m_records[i].item;
        const qint32 folder = m_index.parent[i];
        const qint32 owner = m_index.owner[i];
        qint32 disk = -1, catalog = owner;
        if (owner >= 0 && Record(owner).item.level == 1) {
            disk = owner;
            catalog = m_index.owner[static_cast<size_t>(owner)];
        }
        TSearchHit hit;
        hit.position = m_records[i].position;
        hit.parent = folder >= 0 ? Record(folder).position : disk >= 0 ? Record(disk).position : nullptr;
        hit.catalog = OwnCopy(catalog, m_nCatalog, m_strCatalog);
        hit.disk = OwnCopy(disk, m_nDisk, m_strDisk);
        if (folder >= 0)
            hit.path = PathThrough(folder);
        hit.name = item.name;
        hit.kind = item.kind;
        hit.size = item.size;
        hit.time = item.time;
        return hit;
    }

    const TRecord& Record(qint32 i) const { return m_records[static_cast<size_t>(i)]; }

    // Reads the name's first unit (0 for an empty name), which brings its text and header in.
    static char16_t FirstUnit(const TItem& item)
    {
        const CItemName& name = item.name;
        if (name.isEmpty())
            return char16_t(0);
        return name.IsLatin1() ? char16_t(uchar(name.Latin1Data()[0])) : name.Utf16Data()[0];
    }
    static constexpr size_t kBatch = 16;

    // The name of record `i` (none when -1), copied once for the run of hits that show it.
    const QString& OwnCopy(qint32 i, qint32& cached, QString& copy)
    {
        if (i != cached) {
            cached = i;
            copy = i >= 0 ? Record(i).item.name.ToString() : QString();
        }
        return copy;
    }

    // The names of the folders from the disk root down to `folder`, each followed by '/'; kept for
    // the next hit, which is most often in the same folder.
    const QString& PathThrough(qint32 folder)
    {
        if (folder == m_nPathFolder)
            return m_strPath;
        m_chain.clear();
        qsizetype length = 0;
        for (qint32 f = folder; f >= 0; f = m_index.parent[static_cast<size_t>(f)]) {
            m_chain.push_back(f);
            length += Record(f).item.name.size() + 1;
        }
        m_strPath = QString();
        m_strPath.reserve(length);
        for (auto f = m_chain.rbegin(); f != m_chain.rend(); ++f) {
            Record(*f).item.name.AppendTo(m_strPath);
            m_strPath += QLatin1Char('/');
        }
        m_nPathFolder = folder;
        return m_strPath;
    }

    const std::vector<TRecord>& m_records;
    const TIndex& m_index;
    qint32 m_nPathFolder = -1;
    QString m_strPath;
    std::vector<qint32> m_chain;
    qint32 m_nCatalog = -1;
    QString m_strCatalog;
    qint32 m_nDisk = -1;
    QString m_strDisk;
    volatile char16_t m_touched = 0;  // keeps the reads of MakeAll's stages
};

// Sparse hits are made by the thread that found them (their records and names are fetched from
// all over memory, which threads do best side by side); dense ones, mostly in memory order, are
// left to the thread that hands them over, which saves holding them all at once.
constexpr size_t kMadeInRangeShare = 8;  // at most one record in 8 a hit

struct TRangeResult {
    std::vector<TSearchHit> hits;
    std::vector<quint32> pending;  // records whose names match, for the hits not yet made
    QString error;  // the search failed in this range, after its hits
    bool bCancelled = false;
};

// Searches one range; false when it stopped early (cancelled, failed, or a range before it stopped
// the search: `stopAt` is the first range that did).
bool SearchRange(const std::vector<TRecord>& records, const TIndex& index, size_t r, const CSearchMatcher& matcher,
                 const CFoldedQuery& query, const std::atomic<bool>* cancel, qint64 spentNs,
                 const std::atomic<size_t>& stopAt, TRangeResult& result)
{
    const TIndex::TRange& range = index.ranges[r];
    CWalkGuard guard(matcher, cancel, spentNs);
    std::vector<quint32> hits;  // records (by their index in the snapshot) whose names match
    constexpr size_t kAhead = 8;
    for (size_t i = range.first; i < range.end; ++i) {
        if (!guard.Check(&result.error)) {
            result.bCancelled = result.error.isEmpty();
            return false;
        }
        if ((i & kCancelCheckMask) == 0 && stopAt.load(std::memory_order_relaxed) < r)
            return false;
        const TItem& item = records[i].item;
        if (query.IsRegex()) {
            if (i + kAhead < range.end)
                PrefetchName(records[i + kAhead].item);
            if (item.level < 2 || !matcher.MatchesFilters(item) || !query.RegexMayMatch(range, i))
                continue;
            bool failed = false;
            const bool hit = matcher.MatchesName(item.name, &failed);
            if (failed) {
                result.error = GaveUpText(item.name);
                break;
            }
            if (hit)
                hits.push_back(static_cast<quint32>(i));
        } else if (query.NameMatches(range, i, item)) {
            hits.push_back(static_cast<quint32>(i));
        }
    }
    if (hits.size() * kMadeInRangeShare > range.end - range.first) {
        result.pending.swap(hits);
    } else {
        result.hits.reserve(hits.size());
        CHitMaker(records, index).MakeAll(hits, matcher, [&result](TSearchHit&& hit) {
            result.hits.push_back(std::move(hit));
            return true;
        });
    }
    return result.error.isEmpty();
}

qint64 NanosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

CSearchSnapshot::CSearchSnapshot() = default;

CSearchSnapshot::CSearchSnapshot(const CItemList& list, int nRangeRecords)
    : m_nRangeRecords(static_cast<size_t>(std::max(nRangeRecords, 1)))
{
    ReserveLarge(m_records, static_cast<size_t>(list.GetCount()));
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        m_records.push_back(TRecord{current, list.GetNext(pos)});
    }
}

CSearchSnapshot::~CSearchSnapshot() = default;

const CSearchSnapshot::TIndex& CSearchSnapshot::Index() const
{
    std::call_once(m_indexOnce, [this] {
        auto index = std::make_unique<TIndex>();
        for (size_t first = 0; first < m_records.size(); first += m_nRangeRecords) {
            index->ranges.emplace_back();
            index->ranges.back().first = first;
            index->ranges.back().end = std::min(m_records.size(), first + m_nRangeRecords);
        }
        // Task 0, the walk for the context, is the longest: it goes first.
        RunOnCores(1 + index->ranges.size(), [&](size_t task, size_t) {
            if (task == 0)
                BuildContext(m_records, *index);
            else
                FoldRange(m_records, index->ranges[task - 1]);
        });
        m_pIndex = std::move(index);
    });
    return *m_pIndex;
}

size_t CSearchSnapshot::IndexRanges() const
{
    return Index().ranges.size();
}

bool SearchSnapshot(const CSearchSnapshot& snapshot, const CSearchMatcher& matcher, const CSearchSink& sink,
                    const std::atomic<bool>* cancel, QString* error)
{
    if (!matcher.IsValid())
        return true;
    try {
        const auto start = std::chrono::steady_clock::now();
        const TIndex& index = snapshot.Index();
        const std::vector<TRecord>& records = snapshot.Records();
        std::vector<TRangeResult> results(index.ranges.size());
        std::atomic<size_t> stopAt{std::numeric_limits<size_t>::max()};
        // Each worker matches with its own copy of the matcher: a regular expression shared by
        // threads would share its reference count, touched by every match.
        std::vector<std::optional<CSearchMatcher>> matchers(kMaxWorkers);
        RunOnCores(index.ranges.size(), [&](size_t r, size_t worker) {
            if (stopAt.load(std::memory_order_relaxed) < r)
                return;
            std::optional<CSearchMatcher>& own = matchers[worker];
            if (!own)
                own.emplace(CFoldedQuery::Detached(matcher));
            const CFoldedQuery query(*own);
            bool complete = false;
            try {
                complete = SearchRange(records, index, r, *own, query, cancel, NanosecondsSince(start), stopAt,
                                       results[r]);
            } catch (const std::bad_alloc&) {
                results[r] = TRangeResult();
                results[r].error = QString::fromLocal8Bit(std::strerror(ENOMEM));
            }
            if (!complete) {
                size_t expected = stopAt.load(std::memory_order_relaxed);
                while (r < expected && !stopAt.compare_exchange_weak(expected, r, std::memory_order_relaxed)) {
                }
            }
        });
        for (const TRangeResult& result : results) {
            if (result.bCancelled)
                return false;
        }
        const TRangeResult* failed = nullptr;
        CHitMaker maker(records, index);
        for (TRangeResult& result : results) {
            for (TSearchHit& hit : result.hits) {
                if (!sink(std::move(hit)))
                    return false;
            }
            std::vector<TSearchHit>().swap(result.hits);
            if (!maker.MakeAll(result.pending, matcher, sink))
                return false;
            if (!result.error.isEmpty()) {
                failed = &result;
                break;
            }
        }
        if (failed) {
            SetError(error, failed->error);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        SetError(error, QString::fromLocal8Bit(std::strerror(ENOMEM)));
        return false;
    }
}
