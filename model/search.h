#pragma once
// Finding files and folders in the item list by name, kind, size and last-write time.
//
// A search is one forward walk over the records (the whole-list walk with context): catalogs
// (level 0) and disks (level 1) only set the context, every record of level 2 or more is tested.
// Folder names are kept on a stack of pointers while walking; the path text is built only for
// hits, so records that do not match cost no allocation.
//
// Three ways to run a query, all giving the same hits in list order:
//   - SearchItemList: the whole list at once, on the thread that owns the list;
//   - CSearchRun: the same walk in slices of a chosen number of records, so that the
//     user-interface thread can search between events. The run holds a POSITION into the list:
//     after any change to the list the run must be dropped (never stepped again);
//   - CSearchSnapshot + SearchSnapshot: a copy of the records taken on the owning thread and
//     searched on any other thread, with a cancellation flag. The copy shares the name texts
//     (implicitly shared QStrings), so it stays valid whatever happens to the list afterwards;
//     the POSITIONs in its hits, however, are only as fresh as the snapshot: once the list has
//     changed (a load, a close, a delete, an added disk) such hits must be dropped, never used,
//     and the search run again on a new snapshot. The first search on a snapshot also builds its
//     index (the names case-folded into contiguous buffers, each record's folder and disk), which
//     every later search on it reuses; searches split the records into ranges run on every core.
// CSearchContext and CSearchMatcher are the two halves of the walk, for a caller's own loop.

#include "model/item_list.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum : int {
    SEARCH_MODE_TEXT = 0,      // the pattern is contained in the name
    SEARCH_MODE_WILDCARD = 1,  // '*' (any run) and '?' (one character) against the whole name
    SEARCH_MODE_REGEX = 2,     // QRegularExpression, matching anywhere in the name
};

enum : int {
    SEARCH_KIND_ANY = 0,
    SEARCH_KIND_FILES = 1,
    SEARCH_KIND_FOLDERS = 2,
};

// What to look for. An empty pattern matches every name; absent limits do not filter. In text and
// wildcard patterns a "|" stands for U+00A6, which names hold in its place.
// Size and time limits are inclusive at both ends; times are FILETIME counts compared as stored.
struct TSearchQuery {
    QString pattern;
    int nMode = SEARCH_MODE_TEXT;
    bool bCaseSensitive = false;
    int nKind = SEARCH_KIND_ANY;
    std::optional<qint64> minSize;
    std::optional<qint64> maxSize;
    std::optional<qint64> timeFrom;
    std::optional<qint64> timeTo;
};

// One record found, with everything a results list shows. The strings are independent copies
// (implicitly shared), safe to hand to another thread.
struct TSearchHit {
    POSITION position = nullptr;  // the record itself
    POSITION parent = nullptr;    // the folder holding it, or its disk at the disk root; none
                                  // when no disk came before it in its catalog
    QString catalog;              // empty when no catalog came before the record
    QString disk;                 // empty when no disk came before it in its catalog
    QString path;                 // folder names from the disk root, each followed by '/'
    CItemName name;
    qint32 kind = ITEM_FILE;
    qint64 size = 0;
    qint64 time = 0;
};

// A compiled query: cheap to copy, immutable after construction, usable from several threads.
class CSearchMatcher {
public:
    explicit CSearchMatcher(const TSearchQuery& query);

    // False when the pattern cannot be used (an invalid regular expression, an unknown mode);
    // such a matcher matches nothing and GetError says why.
    bool IsValid() const { return m_strError.isEmpty(); }
    const QString& GetError() const { return m_strError; }

    // The kind, size and time filters and the name pattern, for a record of level 2 or more.
    // *failed (when given) is set when the regular-expression engine gave up on the name
    // (backtracking or depth limit): the name is then neither a hit nor a miss.
    bool Matches(const TItem& item, bool* failed = nullptr) const
    {
        return MatchesFilters(item) && MatchesName(item.name, failed);
    }
    bool MatchesName(QStringView name, bool* failed = nullptr) const;
    bool MatchesName(const QString& name, bool* failed = nullptr) const { return MatchesName(QStringView(name), failed); }
    // A record's name: Latin-1 text is widened on the stack first.
    bool MatchesName(const CItemName& name, bool* failed = nullptr) const;
    // The kind, size and time filters alone.
    bool MatchesFilters(const TItem& item) const
    {
        if (m_nKind == SEARCH_KIND_FILES && item.kind != ITEM_FILE)
            return false;
        if (m_nKind == SEARCH_KIND_FOLDERS && item.kind != ITEM_FOLDER)
            return false;
        return item.size >= m_nMinSize && item.size <= m_nMaxSize && item.time >= m_nTimeFrom &&
               item.time <= m_nTimeTo;
    }
    bool IsRegex() const { return m_nMode == SEARCH_MODE_REGEX && !m_bMatchAll; }

private:
    friend class CFoldedQuery;  // the search over a snapshot's folded names

    bool ContainsLiteral(QStringView name) const;
    bool MatchesWildcard(QStringView name) const;

    int m_nMode = SEARCH_MODE_TEXT;
    bool m_bCaseSensitive = false;
    bool m_bMatchAll = false;  // empty pattern
    int m_nKind = SEARCH_KIND_ANY;
    qint64 m_nMinSize, m_nMaxSize, m_nTimeFrom, m_nTimeTo;
    QString m_strPattern;  // as given
    QString m_strFolded;   // the pattern, case-folded unless case-sensitive
    bool m_bBmpPattern = true;
    // Text that every matching name holds, folded as m_strFolded: the whole pattern in text mode,
    // the longest run without '*' and '?' in wildcard mode; empty when none is used.
    QString m_strLiteral;
    char16_t m_firstUnits[4] = {};  // the units that fold to the literal's first unit, repeated
    bool m_bFirstUnits = false;     // false when more than four do: the scan goes unit by unit
    const char16_t* m_pFold = nullptr;  // case folding of every UTF-16 unit; none when case-sensitive
    QRegularExpression m_regex;         // regular-expression mode
    QString m_strError;
};

// The context of the walk: current catalog, disk and folder stack. Pointers refer to the names
// of the records walked, which must stay in place while the walk lasts.
class CSearchContext {
public:
    // Takes in one record in list order; true when it is a hit for `matcher` (level 2 or more).
    // False with Failed() set when the matcher could not decide on the record's name.
    bool Visit(POSITION position, const TItem& item, const CSearchMatcher& matcher);
    // After a failed Visit: "The pattern is too complex: ..." naming the record; empty before.
    const QString& Failure() const { return m_strFailure; }
    // The hit for the record just visited (call right after Visit).
    TSearchHit MakeHit(POSITION position, const TItem& item);

private:
    struct TFolder {
        const CItemName* name;
        POSITION position;
        qint32 level;
    };
    QString m_strCatalog;  // converted once per catalog and disk, shared by their hits
    QString m_strDisk;
    POSITION m_posDisk = nullptr;
    std::vector<TFolder> m_folders;  // the folders open at the current record, outermost first
    QString m_strPath;               // path of the first m_nPathDepth folders, built on demand
    size_t m_nPathDepth = 0;
    bool m_bPathValid = false;
    QString m_strFailure;
};

// Receives each hit in list order; returning false stops the walk.
using CSearchSink = std::function<bool(TSearchHit&&)>;

// A regular-expression search fails rather than run longer than this, whatever the pattern.
constexpr int kRegexSearchBudgetMs = 8000;

// The reasons a search fails: the engine gave up on `name`; the search ran past the budget.
QString GaveUpText(const QString& name);
QString TooLongText();

// Walks the whole list. Returns false when stopped by the sink or by `cancel` (checked every few
// thousand records, every record in regex mode), or when the search failed; true when the end
// was reached. A search fails, with the reason in *error, when the regular-expression engine
// gives up on a name or the search runs past kRegexSearchBudgetMs ("The pattern is too complex:
// ..."), or when memory runs out; no name is ever counted as a miss because the engine gave up.
bool SearchItemList(const CItemList& list, const CSearchMatcher& matcher, const CSearchSink& sink,
                    const std::atomic<bool>* cancel = nullptr, QString* error = nullptr);

// All hits of a query at once; with an invalid query, none, and *error (if given) says why.
std::vector<TSearchHit> FindItems(const CItemList& list, const TSearchQuery& query,
                                  QString* error = nullptr);

// A search in slices over the live list. Valid only while the list is not changed.
class CSearchRun {
public:
    CSearchRun(const CItemList& list, const CSearchMatcher& matcher);

    // Takes in up to nRecords further records (at least one), appending the hits to `hits`.
    // Returns true once the end of the list has been reached or the search failed (GetError).
    bool Step(int nRecords, std::vector<TSearchHit>& hits);
    bool IsDone() const { return m_posNext == nullptr; }
    const QString& GetError() const { return m_strError; }

private:
    const CItemList& m_list;
    CSearchMatcher m_matcher;
    CSearchContext m_context;
    POSITION m_posNext;
    qint64 m_nElapsedNs = 0;  // time spent in Step so far
    QString m_strError;
};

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
