/*
 * Formats file times, sizes and fixed-point numbers as text, takes names and extensions from
 * paths, and parses decimal numbers and size limits. Stored counts are shown as their calendar
 * fields directly. FormatFileTimeLocal and LocalCalendarToFileTime shift by the local zone's
 * offset from Qt's LocalTime, in opposite directions. FormatSizeSummary relies on FormatFixed2,
 * which rounds on the double's decimal digits rather than with floating arithmetic. Both parsers
 * clamp or reject overflowing input instead of wrapping.
 */
#include "platform/textformat.h"

#include "platform/filetime.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Text returned for any negative count by both time formatters.
const char* const kInvalidFileTimeText = "----------- --:--:--";

QString FormatFileTime(qint64 fileTime)
{
    CCalendarTime t{};
    if (!FileTimeToCalendar(fileTime, t))
        return QString::fromLatin1(kInvalidFileTimeText);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return QString::fromLatin1(buffer);
}

QString FormatFileTimeLocal(qint64 fileTime)
{
    if (fileTime < 0)
        return QString::fromLatin1(kInvalidFileTimeText);
    // Whole seconds since 1970 (rounded down for times before it), then the zone's offset at
    // that moment, applied to the count so that the calendar text is made as for stored times.
    const qint64 ticks = fileTime - kUnixEpochFileTime;
    // Floor division: ticks of -1 give -1 second rather than 0, so times before 1970 round down
    // too.
    const qint64 seconds = ticks / 10000000 - (ticks % 10000000 < 0 ? 1 : 0);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    // A local time Qt cannot represent gets no offset.
    const qint64 offset = local.isValid() ? local.offsetFromUtc() : 0;
    // If a positive offset would push the count past the 64-bit maximum, the offset is dropped and
    // the count is shown unshifted.
    if (offset > 0 && fileTime > std::numeric_limits<qint64>::max() - offset * 10000000)
        return FormatFileTime(fileTime);
    return FormatFileTime(fileTime + offset * 10000000);
}

QString FormatSize(qint64 size)
{
    return QString::number(size);
}

QString FormatSizeGrouped(qint64 size)
{
    return QLocale().toString(size);
}

QString FormatFixed2(double value)
{
    // The double's decimal expansion to 17 significant digits: d.dddddddddddddddde±XX.
    char expansion[64];
    // %.16e writes one digit before the point and 16 after, 17 significant digits in all; 1.5
    // becomes "1.5000000000000000e+00".
    std::snprintf(expansion, sizeof expansion, "%.16e", value);
    const char* mantissa = expansion;
    const bool negative = *mantissa == '-';
    if (negative)
        ++mantissa;
    char digits[17];
    int count = 0;
    // The point is skipped, leaving the 17 digits in order.
    for (const char* p = mantissa; *p && *p != 'e' && count < 17; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    }
    const char* e = std::strchr(mantissa, 'e');
    const int exponent = e ? std::atoi(e + 1) : 0;

    // Keep the digits down to 10^-2 (index exponent + 2) and round on the first dropped one.
    const int keep = exponent + 3;  // number of leading digits that stand at 10^-2 or above
    quint64 hundredths = 0;
    for (int i = 0; i < keep && i < count; ++i)
        hundredths = hundredths * 10 + static_cast<quint64>(digits[i] - '0');
    // From 10^15 upward, keep exceeds the 17 digits, so zeros fill the remaining places down to
    // the hundredths.
    for (int i = count; i < keep; ++i)
        hundredths *= 10;
    // Below 0.005, keep is 0 or less and nothing is kept; only keep == 0 can round up, so 0.005
    // gives 0.01 and 0.004 gives 0.00.
    if (keep >= 0 && keep < count && digits[keep] >= '5')
        ++hundredths;

    QString text = QString::number(hundredths / 100);
    text += QLatin1Char('.');
    const quint64 fraction = hundredths % 100;
    text += QLatin1Char(static_cast<char>('0' + fraction / 10));
    text += QLatin1Char(static_cast<char>('0' + fraction % 10));
    // A value that rounds to zero gets no minus sign, so -0.001 shows as "0.00".
    if (negative && hundredths != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString FormatSizeSummary(qint64 size)
{
    const double bytes = static_cast<double>(static_cast<quint64>(size));
    return QStringLiteral("Selected item size: %1 Bytes | %2 KB | %3 MB | %4 GB | %5 TB")
        .arg(FormatSize(size), FormatFixed2(bytes / 1024.0), FormatFixed2(bytes / 1048576.0),
             FormatFixed2(bytes / 1073741824.0), FormatFixed2(bytes / 1099511627776.0));
}

namespace {

// Index just after the last '/' or '\', or 0 when the path has neither, in which case the whole
// path is the name.
qsizetype LastComponentStart(const QString& path)
{
    for (qsizetype i = path.size(); i > 0; --i) {
        const QChar c = path.at(i - 1);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return i;
    }
    return 0;
}

}  // namespace

qsizetype FindExtensionDot(QStringView path)
{
    // Scans from the end, so the last dot before any separator decides: "a/b.tar.gz" gives the dot
    // before "gz".
    for (qsizetype i = path.size(); i-- > 0;) {
        const char16_t c = path[i].unicode();
        if (c == u'.') {
            // A dot that begins the name (".bashrc") makes a hidden name, not an extension.
            const bool bStartsName = i == 0 || path[i - 1] == u'/' || path[i - 1] == u'\\';
            // A trailing dot ("name.") or a dot that starts the name gives -1, meaning no
            // extension.
            return i + 1 < path.size() && !bStartsName ? i : -1;
        }
        if (c == u'/' || c == u'\\')
            return -1;
    }
    return -1;
}

QString ExtractFileExtension(const QString& path)
{
    const qsizetype dot = FindExtensionDot(path);
    return dot < 0 ? QString() : path.mid(dot + 1);
}

QString ExtractFileName(const QString& path)
{
    // The name is cut to at most 255 characters.
    return path.mid(LastComponentStart(path), 255);
}

qint64 ParseDecimalClamped(QStringView text, qint64 minValue, qint64 maxValue)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isSpace = [](QChar c) {
        const char16_t u = c.unicode();
        // The characters space and tab through carriage return, the same set C's isspace accepts
        // in the C locale.
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    };
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Accumulate as a negative magnitude so that the minimum of the 64-bit range fits.
    qint64 value = 0;
    bool overflow = false;
    // Reading stops at the first non-digit. Text with no digits leaves value at 0, which is then
    // clamped into the range.
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            break;
        const int digit = u - u'0';
        if (!overflow) {
            // Checks for overflow before multiplying. Example: with value -922337203685477580,
            // digit 8 still fits (it reaches the minimum), but digit 9 sets overflow.
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                overflow = true;
            else
                value = value * 10 - digit;
        }
    }
    // Digits after an overflow are still read, and the result is the bound on the sign's side.
    if (overflow)
        return negative ? minValue : maxValue;
    if (!negative) {
        // "+9223372036854775808" reaches the minimum, which has no positive counterpart, so it
        // clamps to maxValue.
        if (value == std::numeric_limits<qint64>::min())
            return maxValue;
        value = -value;
    }
    if (value < minValue)
        return minValue;
    if (value > maxValue)
        return maxValue;
    return value;
}

// Finds the count whose local-time calendar fields equal `time`, the reverse of the shift
// FormatFileTimeLocal applies.
qint64 LocalCalendarToFileTime(const CCalendarTime& time)
{
    constexpr qint64 kTicksPerSecond = 10000000;
    constexpr qint64 kDay = 86400 * kTicksPerSecond;
    const qint64 wall = CalendarToFileTime(time);
    // Staying two days clear of the top keeps wall + kDay and wall - offset inside the 64-bit
    // range.
    if (wall < 0 || wall > std::numeric_limits<qint64>::max() - 2 * kDay)
        return wall;  // at the ends of the range no zone shift is made, as when shown
    const auto offsetAt = [](qint64 fileTime) -> qint64 {
        const qint64 ticks = fileTime - kUnixEpochFileTime;
        const qint64 seconds = ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
        return local.isValid() ? local.offsetFromUtc() * kTicksPerSecond : 0;
    };
    // The zone's offsets a day before and a day after: the moment shown as `wall` has one of them.
    const qint64 before = offsetAt(wall > kDay ? wall - kDay : 0);
    const qint64 after = offsetAt(wall + kDay);
    qint64 best = std::numeric_limits<qint64>::max();
    // A candidate UTC count is kept only if the zone really has that offset at it. When both fit,
    // as in the repeated hour after clocks go back, the smaller and earlier count wins.
    for (const qint64 offset : {before, after}) {
        if (offsetAt(wall - offset) == offset)
            best = std::min(best, wall - offset);
    }
    // When neither fits, as for a wall time skipped when clocks go forward, the offset from a day
    // before is used.
    return best != std::numeric_limits<qint64>::max() ? best : wall - before;
}

bool ParseSizeLimit(const QString& text, std::optional<qint64>& value)
{
    // value is reset first, so it is empty after any false return. Blank text returns true with no
    // value.
    value.reset();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Matches digits, an optional fraction, optional spaces, and an optional K, M, G or T with an
    // optional B, in either case: "1.5 GB", "200k" and "4096" all match.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]*))?\\s*([KMGT]?)B?")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return false;
    const QString suffix = match.captured(3).toUpper();
    const int shift =
        suffix.isEmpty() ? 0 : 10 * (1 + static_cast<int>(QStringLiteral("KMGT").indexOf(suffix)));

    bool ok = false;
    const qint64 whole = match.captured(1).toLongLong(&ok);
    // The whole part must survive the shift; for T it may be at most (2^63-1) >> 40, which is
    // 8388607.
    if (!ok || whole > (std::numeric_limits<qint64>::max() >> shift))
        return false;
    qint64 bytes = whole << shift;
    // A fraction of the unit ("1.5G"), rounded down to whole bytes.
    const QString fraction = match.captured(2);
    // A fraction without a unit ("12.7") is ignored. "1.5K" gives 1024 plus floor(0.5 * 1024),
    // which is 1536.
    if (!fraction.isEmpty() && shift > 0) {
        const double part = QString(QStringLiteral("0.") + fraction).toDouble();
        const qint64 extra = static_cast<qint64>(std::floor(part * static_cast<double>(qint64{1} << shift)));
        if (bytes > std::numeric_limits<qint64>::max() - extra)
            return false;
        bytes += extra;
    }
    value = bytes;
    return true;
}
