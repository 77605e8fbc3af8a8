#pragma once
// Texts in which records are shown: dates, sizes, the size summary, extensions and file names.
// Stateless; no widget involved.

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// "YYYY-MM-DD hh:mm:ss" of a FILETIME count as stored (no time-zone conversion); sub-second
// parts are dropped. A count with the top bit set has no calendar time and gives
// kInvalidFileTimeText.
QString FormatFileTime(qint64 fileTime);
extern const char* const kInvalidFileTimeText;

// The same text for a FILETIME count that holds UTC (the last-write time of a file or folder),
// shown in the local time zone at that moment, as a file manager shows it.
QString FormatFileTimeLocal(qint64 fileTime);

// Signed decimal, no grouping.
QString FormatSize(qint64 size);
// Signed decimal grouped with the default locale's thousands separator ("1,048,576").
QString FormatSizeGrouped(qint64 size);

// "Selected item size: N Bytes | x.xx KB | x.xx MB | x.xx GB | x.xx TB", units of 1024, each
// quotient rounded half away from zero on the double's 17-digit decimal expansion.
QString FormatSizeSummary(qint64 size);

// A non-negative double rounded to two decimals the way the size summary does it.
QString FormatFixed2(double value);

// The index of the dot before the extension of the last path component ('/' or '\\' separate):
// its last dot with at least one character after it, unless that dot begins the name
// (".bashrc" is all name); -1 when there is no extension. Allocates
// nothing, for callers that split many names.
qsizetype FindExtensionDot(QStringView path);

// The extension of the last path component without its dot ("archive.tar.gz" gives "gz",
// "name.", "README" and ".profile" give "", ".config.old" gives "old").
QString ExtractFileExtension(const QString& path);

// The last component of a path ('/' or '\\' separate), at most its first 255 characters.
QString ExtractFileName(const QString& path);

// Reads a decimal integer as wcstol does: leading white space skipped, one optional sign, digits
// up to the first other character; no digits give 0; a value beyond [minValue, maxValue] gives
// the nearest limit.
qint64 ParseDecimalClamped(QStringView text, qint64 minValue, qint64 maxValue);

// The FILETIME count (UTC) of a wall-clock time in the local time zone, as the dates of files
// are shown: the inverse of FormatFileTimeLocal. A time the clocks skip (a change to summer
// time) is read with the offset before the change; one they show twice, as the earlier.
struct CCalendarTime;
qint64 LocalCalendarToFileTime(const CCalendarTime& time);

// Reads a size limit as typed: digits with an optional fraction, then an optional K, M, G or T
// (powers of 1024, either case) and an optional "B"; spaces around are ignored. Empty text is
// no limit (true, no value). False when the text is not a size or exceeds the 64-bit range.
bool ParseSizeLimit(const QString& text, std::optional<qint64>& value);
