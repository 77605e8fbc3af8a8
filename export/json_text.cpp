/*
 * Produces the JSON pieces the export writes: string literals encoded by hand from UTF-16 to
 * UTF-8, with an escape chosen unit by unit, a record's time stamp as Unix seconds, and Unix
 * seconds back as UTC text. Both time functions go through the file-time tick count, so they share
 * its range.
 */
#include "export/json_text.h"

#include "platform/filetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdio>

namespace
{

// One tick is 100 ns. Together with kUnixEpochFileTime it converts between the tick count and
// whole seconds.
constexpr qint64 kTicksPerSecond = 10000000LL;

void AppendEscape(QByteArray& out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    const char escape[] = {
        '\\', 'u', hex[unit >> 12], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
    // The array has no terminating NUL, so sizeof is 6 and exactly the escape is appended.
    out.append(escape, sizeof escape);
}

} // namespace

void AppendJsonString(QByteArray& out, QStringView text)
{
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            switch (u) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'<':
            case u'>':
            case u'&':
                AppendEscape(out, u);
                break;
            default:
                if (u < 0x20 || u == 0x7F)
                    AppendEscape(out, u);
                else
                    out += static_cast<char>(u);
            }
        } else if (u < 0xA0) {
            AppendEscape(out, u);  // C1 controls: a terminal takes some of them as commands
        } else if (u < 0x800) {
            // Two bytes for U+00A0 to U+07FF, with a lead byte from 0xC2 to 0xDF. Example: U+00E9
            // gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // ++i consumes the low surrogate. Example: U+1F600 gives F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, text[++i].unicode());
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u) || u == 0x2028 || u == 0x2029 || u >= 0xFFFE ||
                   (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
            // Line separators, lone surrogates, U+FFFE and U+FFFF, and the bidirectional controls,
            // which would show the text around them in another order.
            AppendEscape(out, u);
        } else {
            // Three bytes for the remaining units, U+0800 to U+FFFD outside the surrogates.
            // Example: U+20AC gives E2 82 AC.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

std::optional<qint64> RecordUnixTime(const TItem& item)
{
    if (item.level >= 2) {
        if (item.time < 0)
            return std::nullopt;
        // C++ division truncates toward zero, so one tick before the epoch gives 0 with remainder
        // -1, and the correction makes it -1.
        return (item.time - kUnixEpochFileTime) / kTicksPerSecond -
               ((item.time - kUnixEpochFileTime) % kTicksPerSecond < 0 ? 1 : 0); // rounds down
    }
    CCalendarTime fields{};
    if (!FileTimeToCalendar(item.time, fields))
        return std::nullopt;
    const QDateTime local(QDate(fields.year, fields.month, fields.day),
                          QTime(fields.hour, fields.minute, fields.second), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toSecsSinceEpoch();
}

QByteArray IsoUtcTime(qint64 unixSeconds)
{
    CCalendarTime t{};
    // Beyond the count's range (a local time near its end, read west of UTC), the nearest end.
    if (!FileTimeToCalendar(FileTimeFromUnix(unixSeconds, 0), t))
        t = CCalendarTime{1601, 1, 1, 0, 0, 0};
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month,
                                     t.day, t.hour, t.minute, t.second);
    return QByteArray(text, length);
}
