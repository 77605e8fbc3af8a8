#pragma once
// The table of queries every way of searching must answer alike, and the awkward list it runs
// over: shared by the search tests of the model and of the index.

#include "model/search.h"
#include "platform/filetime.h"

#include <QString>

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace searchcases {

inline qint64 Day(int year, int month, int day)
{
    return CalendarToFileTime(CCalendarTime{year, month, day, 0, 0, 0});
}

inline TSearchQuery Query(const char* pattern, int mode = SEARCH_MODE_TEXT, bool caseSensitive = false,
                          int kind = SEARCH_KIND_ANY)
{
    TSearchQuery query;
    query.pattern = QString::fromUtf8(pattern);
    query.nMode = mode;
    query.bCaseSensitive = caseSensitive;
    query.nKind = kind;
    return query;
}

inline TSearchQuery WithLimits(TSearchQuery query, std::optional<qint64> minSize, std::optional<qint64> maxSize,
                               std::optional<qint64> from, std::optional<qint64> to)
{
    query.minSize = minSize;
    query.maxSize = maxSize;
    query.timeFrom = from;
    query.timeTo = to;
    return query;
}

// Catalogs, disks and folders (some levels skipped, negative levels, records before any catalog)
// holding names that fold in awkward ways: ß, final sigma, Turkish dotted and dotless I, Kelvin
// sign, long s, micro sign, ÿ/Ÿ, Deseret letters (surrogate pairs), unpaired surrogates, names of
// 15 to 33 units that put the needle across 16-byte boundaries, '*' and '?' in names; unpaired
// surrogates too when `damaged`.
inline void BuildAwkwardList(CItemList& list, bool damaged)
{
    const char* names[] = {
        "Stra\xC3\x9F" "e.txt", "STRASSE.TXT", "\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
        "\xCF\x83\xCE\xB9\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82.jpg", "\xC4\xB0stanbul.png", "istanbul.PNG",
        "\xC4\xB1sparta", "\xE2\x84\xAA" "elvin", "kelvin.K", "ke\xC5\xBF.doc", "\xC2\xB5s timing", "\xCE\xBC" "S",
        "\xC3\xBF" "es", "\xC5\xB8" "ES.txt", "caf\xC3\xA9", "CAF\xC3\x89 del Mar.flac", "\xF0\x90\x90\x80" "bc",
        "x\xF0\x90\x90\xA8" "y.txt", "", "a", "A", "sunset", "xxxxxxxxxxxxxsunset", "xxxxxxxxxxxxxxsunset",
        "xxxxxxxxxxxxxxxxxxxxxxxxxxSUNSET", "xxxxxxxxxxxxxxxxxxxxxxxxxxxSunSet", "sunse", "star*name?.txt",
        "Track [01].mp3", "a.b.c", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E sunset.txt", "\xC3\xA9t\xC3\xA9",
    };
    const size_t count = std::size(names);
    size_t n = 0;
    const auto name = [&] { return QString::fromUtf8(names[n++ % count]); };
    const auto add = [&](QString text, qint32 kind, qint32 level) {
        const qint64 size = static_cast<qint64>((n * 7919) % 5000);
        const qint64 time = Day(2000 + static_cast<int>(n % 20), 1 + static_cast<int>(n % 12), 1);
        list.AddTail(TItem{std::move(text), kind, level, kind == ITEM_FILE ? size : 0, time});
    };
    add(name(), ITEM_FILE, 2);  // before any catalog
    add(name(), ITEM_FOLDER, 3);
    for (int c = 0; c < 3; ++c) {
        add(name(), ITEM_CATALOG, 0);
        if (c == 1)
            add(name(), ITEM_FILE, 2);  // a catalog's record before its first disk
        for (int d = 0; d < 3; ++d) {
            add(name(), ITEM_DISK, 1);
            for (int f = 0; f < 4; ++f) {
                add(name(), ITEM_FOLDER, 2);
                for (int i = 0; i < 5; ++i)
                    add(name(), ITEM_FILE, 3);
                add(name(), ITEM_FOLDER, 3);
                add(name(), ITEM_FILE, 5);  // level 4 skipped
                add(name(), ITEM_FOLDER, -1);
                add(name(), ITEM_FILE, 4);
                add(name(), ITEM_FILE, 3);
            }
        }
    }
    if (damaged) {
        QString lone = QStringLiteral("ab");
        lone.prepend(QChar(0xDC00));
        lone.append(QChar(0xD800));
        add(lone, ITEM_FILE, 2);
        add(lone, ITEM_FOLDER, 3);
    }
}

// A catalog whose names hold '|' or are empty.
inline void BuildPipesList(CItemList& list)
{
    list.AddTail(TItem{QStringLiteral("Pipes"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("D|isk"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QStringLiteral("a|b sunset"), ITEM_FOLDER, 2, 0, 0});
    list.AddTail(TItem{QString(), ITEM_FILE, 3, 7, 0});
    list.AddTail(TItem{QStringLiteral("|"), ITEM_FILE, 3, 8, 0});
}

// Every mode, case setting and kind over patterns that fold in awkward ways, and the size and
// time filters.
inline std::vector<TSearchQuery> DifferentialQueries()
{
    const std::vector<std::pair<int, std::vector<const char*>>> patterns = {
        {SEARCH_MODE_TEXT,
         {"", "a", "A", "sunset", "SUNSET", "caf\xC3\xA9", "\xC3\x89", "ss", "\xC3\x9F", "\xCF\x82", "\xCF\x83",
          "\xCE\xA3", "\xC4\xB0", "i", "\xC4\xB1", "I", "k", "\xE2\x84\xAA", "s", "\xC5\xBF", "\xC2\xB5",
          "\xCE\xBC", "\xC3\xBF", "\xC5\xB8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "x\xF0\x90\x90\xA8y",
          "xxxxxxxxxxxxxxxxsunset", "*", "?", "\xE6\x97\xA5"}},
        {SEARCH_MODE_WILDCARD,
         {"*", "?", "*.txt", "*\xC3\x89*", "s*t", "??", "*\xC3\x9F*", "*\xF0\x90\x90\xA8*", "?bc",
          "\xF0\x90\x90\x80*", "*\xC4\xB0*", "*[01]*", "a*b*c", "*\xCF\x82", "*\xC5\xBF*", "*\xCE\xBC*",
          "*sun*et", "star?name?.txt", "*x?sunset", "\xC3\xBF*"}},
        {SEARCH_MODE_REGEX, {"^s", "\xC3\xA9$", "\xCF\x83", "\\d+", "\xC3\x9F|ss", "[\xF0\x90\x90\x80-\xF0\x90\x90\xA8]",
                             ".{20,}", "^$", "b$",
                             // A leading literal rules names out before the engine runs.
                             "sunset", "sunset.*\\.txt$", "kel", "ke[s\xC5\xBF]", "kes", "sunsex?", "sunsexx*",
                             "xs{2}", "sun|ist", "Track \\[", "el vin", "ke\\w"}},
    };
    std::vector<TSearchQuery> queries;
    for (const auto& [mode, list] : patterns) {
        for (const char* pattern : list) {
            for (bool caseSensitive : {false, true}) {
                for (int kind : {SEARCH_KIND_ANY, SEARCH_KIND_FILES, SEARCH_KIND_FOLDERS})
                    queries.push_back(Query(pattern, mode, caseSensitive, kind));
            }
        }
    }
    queries.push_back(WithLimits(Query("s"), 100, 2500, std::nullopt, std::nullopt));
    queries.push_back(WithLimits(Query("*", SEARCH_MODE_WILDCARD), std::nullopt, 0, std::nullopt, std::nullopt));
    queries.push_back(WithLimits(Query(""), std::nullopt, std::nullopt, Day(2005, 1, 1), Day(2012, 1, 1)));
    queries.push_back(WithLimits(Query("\xC3\xA9", SEARCH_MODE_REGEX), std::nullopt, std::nullopt, Day(2010, 1, 1), std::nullopt));

    return queries;
}

}  // namespace searchcases
