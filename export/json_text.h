#pragma once
// JSON text for the browsable page and for machine-readable command output.

#include "model/item.h"

#include <QByteArray>
#include <QStringView>

#include <optional>

// Appends `text` as a JSON string literal, quotes included, in UTF-8. Besides '"', '\' and the
// control characters (C1 and DEL too), '<', '>', '&', U+2028, U+2029 and the bidirectional controls
// (U+202A to U+202E, U+2066 to U+2069) are written as \u escapes, so the literal may stand inside
// an HTML <script> element and in JavaScript source alike and cannot reorder a terminal's line; a
// lone surrogate, U+FFFE and U+FFFF (which an HTML page may not hold as they are) are written as
// their \u escapes, so no name is altered on the way.
void AppendJsonString(QByteArray& out, QStringView text);

// A record's time as seconds since 1970-01-01 UTC. Files and folders hold UTC; catalogs and disks
// (levels 0 and 1) hold the local wall-clock time of their making, converted here with the
// system's time zone. None for a time stamp with the top bit set.
std::optional<qint64> RecordUnixTime(const TItem& item);

// Seconds since 1970 as "YYYY-MM-DDThh:mm:ssZ".
QByteArray IsoUtcTime(qint64 unixSeconds);
