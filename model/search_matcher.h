#pragma once
// What a search looks for (TSearchQuery) and its compiled form (CSearchMatcher), which decides
// for one record at a time. See search.h for the ways a query is run.

#include "model/item.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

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

// A regular-expression search fails rather than run longer than this, whatever the pattern.
constexpr int kRegexSearchBudgetMs = 8000;

// The reasons a search fails: the engine gave up on `name`; the search ran past the budget.
QString GaveUpText(const QString& name);
QString TooLongText();
