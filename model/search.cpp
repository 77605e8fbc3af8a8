#include "model/search.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Simple case folding of every UTF-16 unit, as Qt's case-insensitive comparisons fold them;
// surrogates map to themselves. Built once, on first use (128 KiB).
const char16_t* UnitFoldTable()
{
    static const std::unique_ptr<char16_t[]> table = [] {
        std::unique_ptr<char16_t[]> folds(new char16_t[0x10000]);
        for (char32_t c = 0; c < 0x10000; ++c)
            folds[c] = QChar::isSurrogate(c) ? static_cast<char16_t>(c)
                                             : static_cast<char16_t>(QChar::toCaseFolded(c));
        return folds;
    }();
    return table.get();
}

const char16_t* Units(const QString& text)
{
    return QStringView(text).utf16();
}

bool HasSurrogates(const char16_t* text, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (QChar::isSurrogate(text[i]))
            return true;
    }
    return false;
}

// The name with every unpaired surrogate replaced by U+FFFD. The regular-expression engine
// refuses text that is not valid UTF-16; only a damaged or foreign catalog file holds such names.
QString WithoutLoneSurrogates(const QString& name)
{
    QString clean = name;
    const qsizetype length = clean.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = clean.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(clean.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            clean[i] = QChar::ReplacementCharacter;
    }
    return clean;
}

// Units taken by the character at text[i]: 2 for a surrogate pair, else 1.
qsizetype CharLength(const char16_t* text, qsizetype i, qsizetype length)
{
    return QChar::isHighSurrogate(text[i]) && i + 1 < length && QChar::isLowSurrogate(text[i + 1]) ? 2
                                                                                                    : 1;
}

// '*' takes any run of characters (none included), '?' exactly one; everything else must equal
// fold(name unit). Linear in practice: only the latest '*' is ever backtracked to.
template <class Fold>
bool WildcardMatch(const char16_t* pattern, qsizetype patternLength, const char16_t* name,
                   qsizetype nameLength, Fold fold)
{
    qsizetype p = 0, s = 0;
    qsizetype starP = -1, starS = 0;
    while (s < nameLength) {
        if (p < patternLength) {
            const char16_t pc = pattern[p];
            if (pc == u'*') {
                starP = ++p;
                starS = s;
                continue;
            }
            if (pc == u'?') {
                s += CharLength(name, s, nameLength);
                ++p;
                continue;
            }
            if (fold(name[s]) == pc) {
                ++s;
                ++p;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP;
        starS += CharLength(name, starS, nameLength);
        s = starS;
    }
    while (p < patternLength && pattern[p] == u'*')
        ++p;
    return p == patternLength;
}

// Whether text[0, length) contains the literal, folded unit by unit: candidates for its first unit
// are looked for eight units at a time (any of the four `firstUnits`) and then checked in full.
template <class Fold>
bool ContainsFolded(const char16_t* text, qsizetype length, const char16_t* literal, qsizetype literalLength,
                    const char16_t* firstUnits, Fold fold)
{
    const qsizetype last = length - literalLength;
    const auto matchesAt = [&](qsizetype i) {
        qsizetype j = 1;
        while (j < literalLength && fold(text[i + j]) == literal[j])
            ++j;
        return j == literalLength;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    if (firstUnits) {
        const __m128i u0 = _mm_set1_epi16(static_cast<short>(firstUnits[0]));
        const __m128i u1 = _mm_set1_epi16(static_cast<short>(firstUnits[1]));
        const __m128i u2 = _mm_set1_epi16(static_cast<short>(firstUnits[2]));
        const __m128i u3 = _mm_set1_epi16(static_cast<short>(firstUnits[3]));
        for (; i <= last && i + 8 <= length; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, u0), _mm_cmpeq_epi16(v, u1)),
                                            _mm_or_si128(_mm_cmpeq_epi16(v, u2), _mm_cmpeq_epi16(v, u3)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq));  // two bits per unit
            while (mask) {
                const int unit = __builtin_ctz(mask) / 2;
                mask &= ~(3u << (2 * unit));
                if (i + unit > last)
                    break;
                if (matchesAt(i + unit))
                    return true;
            }
        }
    }
#else
    (void)firstUnits;
#endif
    for (; i <= last; ++i) {
        if (fold(text[i]) == literal[0] && matchesAt(i))
            return true;
    }
    return false;
}

}  // namespace

CSearchMatcher::CSearchMatcher(const TSearchQuery& query)
    : m_nMode(query.nMode),
      m_bCaseSensitive(query.bCaseSensitive),
      m_nKind(query.nKind),
      m_nMinSize(query.minSize.value_or(std::numeric_limits<qint64>::min())),
      m_nMaxSize(query.maxSize.value_or(std::numeric_limits<qint64>::max())),
      m_nTimeFrom(query.timeFrom.value_or(std::numeric_limits<qint64>::min())),
      m_nTimeTo(query.timeTo.value_or(std::numeric_limits<qint64>::max())),
      m_strPattern(query.pattern)
{
    if (m_nMode != SEARCH_MODE_TEXT && m_nMode != SEARCH_MODE_WILDCARD && m_nMode != SEARCH_MODE_REGEX) {
        m_strError = QStringLiteral("Unknown search mode.");
        return;
    }
    if (m_nKind != SEARCH_KIND_ANY && m_nKind != SEARCH_KIND_FILES && m_nKind != SEARCH_KIND_FOLDERS) {
        m_strError = QStringLiteral("Unknown kind of item.");
        return;
    }
    if (m_strPattern.isEmpty()) {
        m_bMatchAll = true;
        return;
    }
    if (m_nMode == SEARCH_MODE_REGEX) {
        m_regex.setPattern(m_strPattern);
        if (!m_bCaseSensitive)
            m_regex.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        if (!m_regex.isValid()) {
            m_strError = QStringLiteral("Invalid regular expression: %1 at offset %2.")
                             .arg(m_regex.errorString())
                             .arg(m_regex.patternErrorOffset());
            return;
        }
        m_regex.optimize();
        return;
    }
    m_strFolded = m_bCaseSensitive ? m_strPattern : m_strPattern.toCaseFolded();
    m_bBmpPattern = !HasSurrogates(Units(m_strFolded), m_strFolded.size());
    if (!m_bCaseSensitive)
        m_pFold = UnitFoldTable();

    // The literal that every matching name contains. Folding names unit by unit is exact only
    // for patterns without surrogates, so other case-insensitive patterns go without one.
    if (m_bCaseSensitive || m_bBmpPattern) {
        if (m_nMode == SEARCH_MODE_TEXT) {
            m_strLiteral = m_strFolded;
        } else {
            for (const QString& run : m_strFolded.split(QRegularExpression(QStringLiteral("[*?]+")))) {
                if (run.size() > m_strLiteral.size())
                    m_strLiteral = run;
            }
        }
    }
    if (m_strLiteral.isEmpty())
        return;
    // The units that fold to the literal's first unit; the scan compares with four of them.
    const char16_t first = m_strLiteral.at(0).unicode();
    int count = 0;
    if (m_bCaseSensitive) {
        m_firstUnits[count++] = first;
    } else {
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (m_pFold[c] != first)
                continue;
            if (count == 4) {
                count = 5;
                break;
            }
            m_firstUnits[count++] = static_cast<char16_t>(c);
        }
    }
    m_bFirstUnits = count >= 1 && count <= 4;
    for (int i = count; m_bFirstUnits && i < 4; ++i)
        m_firstUnits[i] = m_firstUnits[0];
}

bool CSearchMatcher::ContainsLiteral(const QString& name) const
{
    const char16_t* first = m_bFirstUnits ? m_firstUnits : nullptr;
    if (m_pFold) {
        const char16_t* fold = m_pFold;
        return ContainsFolded(Units(name), name.size(), Units(m_strLiteral), m_strLiteral.size(), first,
                              [fold](char16_t c) { return fold[c]; });
    }
    return ContainsFolded(Units(name), name.size(), Units(m_strLiteral), m_strLiteral.size(), first,
                          [](char16_t c) { return c; });
}

bool CSearchMatcher::MatchesName(const QString& name, bool* failed) const
{
    if (m_bMatchAll)
        return true;
    switch (m_nMode) {
    case SEARCH_MODE_TEXT:
        // Without a literal (a case-insensitive pattern beyond the BMP) Qt folds code points.
        if (m_strLiteral.isEmpty())
            return QStringView(name).indexOf(QStringView(m_strPattern), 0, Qt::CaseInsensitive) >= 0;
        return ContainsLiteral(name);
    case SEARCH_MODE_WILDCARD:
        return (m_strLiteral.isEmpty() || ContainsLiteral(name)) && MatchesWildcard(name);
    case SEARCH_MODE_REGEX: {
        if (!IsValid())
            return false;
        // A match of a valid pattern is invalid only when the engine gave up (match or depth
        // limit, stack): that is no answer, not a miss.
        const auto decide = [failed](const QRegularExpressionMatch& match) {
            if (!match.isValid() && failed)
                *failed = true;
            return match.hasMatch();
        };
        if (decide(m_regex.match(name)))
            return true;
        return HasSurrogates(Units(name), name.size()) && decide(m_regex.match(WithoutLoneSurrogates(name)));
    }
    }
    return false;
}

bool CSearchMatcher::MatchesWildcard(const QString& name) const
{
    const char16_t* pattern = Units(m_strFolded);
    const qsizetype patternLength = m_strFolded.size();
    const char16_t* text = Units(name);
    if (m_bCaseSensitive)
        return WildcardMatch(pattern, patternLength, text, name.size(), [](char16_t c) { return c; });
    // Unit by unit folding is exact unless both sides hold characters beyond the BMP.
    if (m_bBmpPattern || !HasSurrogates(text, name.size())) {
        const char16_t* fold = m_pFold;
        return WildcardMatch(pattern, patternLength, text, name.size(),
                             [fold](char16_t c) { return fold[c]; });
    }
    const QString folded = name.toCaseFolded();
    return WildcardMatch(pattern, patternLength, Units(folded), folded.size(), [](char16_t c) { return c; });
}

bool CSearchContext::Visit(POSITION position, const TItem& item, const CSearchMatcher& matcher)
{
    const qint32 level = item.level;
    if (level < 2) {
        // A catalog starts afresh (no disk yet); a disk empties the folder stack. Negative levels
        // (only a hand-edited file holds them) change nothing.
        if (level == 0) {
            m_pCatalog = &item.name;
            m_pDisk = nullptr;
            m_posDisk = nullptr;
        } else if (level == 1) {
            m_pDisk = &item.name;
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
    if (m_folders.size() < m_nPathDepth)
        m_bPathValid = false;
    bool failed = false;
    const bool hit = matcher.Matches(item, &failed);
    if (failed) {
        m_strFailure = QStringLiteral("The pattern is too complex: the regular expression engine gave up on the "
                                      "name \"%1\".")
                           .arg(item.name);
        return false;
    }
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
    if (!m_bPathValid || m_nPathDepth > depth) {
        m_strPath.clear();
        m_nPathDepth = 0;
        m_bPathValid = true;
    }
    for (; m_nPathDepth < depth; ++m_nPathDepth) {
        m_strPath += *m_folders[m_nPathDepth].name;
        m_strPath += QLatin1Char('/');
    }

    TSearchHit hit;
    hit.position = position;
    hit.parent = depth > 0 ? m_folders[depth - 1].position : m_posDisk;
    if (m_pCatalog)
        hit.catalog = *m_pCatalog;
    if (m_pDisk)
        hit.disk = *m_pDisk;
    hit.path = m_strPath;
    hit.name = item.name;
    hit.kind = item.kind;
    hit.size = item.size;
    hit.time = item.time;
    return hit;
}

namespace {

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

bool IsCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

QString TooLongText()
{
    return QStringLiteral("The pattern is too complex: the search takes more than %1 seconds.")
        .arg(kRegexSearchBudgetMs / 1000);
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

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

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
    return guard.Check(error);
}

// Runs walk(context, guard); running out of memory fails the walk with the system's reason.
template <class Walk>
bool GuardedWalk(const CSearchMatcher& matcher, const std::atomic<bool>* cancel, QString* error, Walk&& walk)
{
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
    if (error)
        *error = matcher.GetError();
    if (!SearchItemList(list, matcher, [&hits](TSearchHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        }, nullptr, error))
        hits.clear();
    return hits;
}

CSearchRun::CSearchRun(const CItemList& list, const CSearchMatcher& matcher)
    : m_list(list), m_matcher(matcher), m_posNext(matcher.IsValid() ? list.GetHeadPosition() : nullptr)
{
}

bool CSearchRun::Step(int nRecords, std::vector<TSearchHit>& hits)
{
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
        if (m_posNext && !guard.Check(&m_strError))
            m_posNext = nullptr;
    }
    m_nElapsedNs = guard.SpentNs();
    return m_posNext == nullptr;
}

CSearchSnapshot::CSearchSnapshot(const CItemList& list)
{
    m_records.reserve(static_cast<size_t>(list.GetCount()));
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        m_records.push_back(TRecord{current, list.GetNext(pos)});
    }
}

bool SearchSnapshot(const CSearchSnapshot& snapshot, const CSearchMatcher& matcher, const CSearchSink& sink,
                    const std::atomic<bool>* cancel, QString* error)
{
    return GuardedWalk(matcher, cancel, error, [&](CSearchContext& context, CWalkGuard& guard) {
        const std::vector<CSearchSnapshot::TRecord>& records = snapshot.Records();
        constexpr size_t kAhead = 8;  // the name texts are scattered: fetch them a few records early
        for (size_t i = 0; i < records.size(); ++i) {
            if (i + kAhead < records.size())
                Prefetch(records[i + kAhead].item.name.View().data());
            const CSearchSnapshot::TRecord& record = records[i];
            if (!WalkOne(context, guard, record.position, record.item, matcher, sink, error))
                return false;
        }
        return true;
    });
}
