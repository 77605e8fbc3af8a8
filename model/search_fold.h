#pragma once
// The unit folding and the wildcard comparison that the matcher and the snapshot's folded names
// share. For the search's own files only.

#include <QChar>
#include <QStringView>
#include <QtGlobal>

namespace search_detail {

// Simple case folding of every UTF-16 unit, as Qt's case-insensitive comparisons fold them;
// surrogates map to themselves. Built once, on first use (128 KiB).
const char16_t* UnitFoldTable();

inline const char16_t* Units(QStringView text)
{
    return text.utf16();
}

// Units taken by the character at text[i]: 2 for a surrogate pair, else 1. Units of Latin-1 text
// (uchar) are never surrogates.
template <class Unit>
qsizetype CharLength(const Unit* text, qsizetype i, qsizetype length)
{
    return QChar::isHighSurrogate(text[i]) && i + 1 < length && QChar::isLowSurrogate(text[i + 1]) ? 2
                                                                                                    : 1;
}

// '*' takes any run of characters (none included), '?' exactly one; everything else must equal
// fold(name unit). Linear in practice: only the latest '*' is ever backtracked to.
template <class Unit, class Fold>
bool WildcardMatch(const char16_t* pattern, qsizetype patternLength, const Unit* name,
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

}  // namespace search_detail
