#include "model/search_matcher.h"

#include "model/search_fold.h"

#include <QVarLengthArray>

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace search_detail;

namespace {

#if defined(__MINGW32__)
// mingw-w64 frees a thread's thread_local storage before it runs their destructors (GCC PR 80816).
// Qt keeps a PCRE2 JIT stack per thread in a thread_local, so a thread that ran a compiled
// regular expression would crash in that destructor when it ends. Qt reads this variable once, at
// the first match; the interpreter finds the same matches. Set before main, so before any match.
[[maybe_unused]] const bool kRegexJitOff = qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif

}  // namespace

namespace {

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
QString WithoutLoneSurrogates(QStringView name)
{
    QString clean = name.toString();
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
    // Names never hold "|": the catalog file and the scanner store U+00A6 in its place.
    m_strPattern.replace(QLatin1Char('|'), QChar(0x00A6));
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

bool CSearchMatcher::ContainsLiteral(QStringView name) const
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

bool CSearchMatcher::MatchesName(QStringView name, bool* failed) const
{
    if (m_bMatchAll)
        return true;
    switch (m_nMode) {
    case SEARCH_MODE_TEXT:
        // Without a literal (a case-insensitive pattern beyond the BMP) Qt folds code points.
        if (m_strLiteral.isEmpty())
            return name.indexOf(QStringView(m_strPattern), 0, Qt::CaseInsensitive) >= 0;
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
        // The engine refuses text that is not valid UTF-16, so a name with surrogates is matched
        // with its unpaired ones replaced (a name whose pairs are all complete stays as it is).
        if (HasSurrogates(Units(name), name.size()))
            return decide(m_regex.match(WithoutLoneSurrogates(name)));
        return decide(m_regex.match(name));
    }
    }
    return false;
}

bool CSearchMatcher::MatchesName(const CItemName& name, bool* failed) const
{
    if (m_bMatchAll)
        return true;
    if (!name.IsLatin1())
        return MatchesName(QStringView(name.Utf16Data(), name.size()), failed);
    QVarLengthArray<char16_t, 256> wide(name.size());
    const uchar* text = reinterpret_cast<const uchar*>(name.Latin1Data());
    for (qsizetype i = 0; i < wide.size(); ++i)
        wide[i] = text[i];
    return MatchesName(QStringView(wide.data(), wide.size()), failed);
}

bool CSearchMatcher::MatchesWildcard(QStringView name) const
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
    const QString folded = name.toString().toCaseFolded();
    return WildcardMatch(pattern, patternLength, Units(folded), folded.size(), [](char16_t c) { return c; });
}

QString GaveUpText(const QString& name)
{
    return QStringLiteral("The pattern is too complex: the regular expression engine gave up on the "
                          "name \"%1\".")
        .arg(name);
}

QString TooLongText()
{
    return QStringLiteral("The pattern is too complex: the search takes more than %1 seconds.")
        .arg(kRegexSearchBudgetMs / 1000);
}
