#pragma once
// FILETIME counts: 100-nanosecond intervals since 1601-01-01 00:00:00, as 64-bit integers.

#include <cstdint>

// Seconds between 1601-01-01 and 1970-01-01, times 10^7.
constexpr std::int64_t kUnixEpochFileTime = 116444736000000000LL;

// The Unix seconds FileTimeFromUnix converts without reaching the ends of the count's range
// (the year 30828 at the top).
constexpr std::int64_t kMaxFileTimeUnixSeconds = (INT64_MAX - kUnixEpochFileTime) / 10000000LL - 1;
constexpr std::int64_t kMinFileTimeUnixSeconds = INT64_MIN / 10000000LL + 1;

// A Unix time (seconds and nanoseconds since 1970, UTC; 0 <= nanoseconds < 10^9) as a FILETIME
// count. A time beyond the range a count can hold (a file dated in the year 33658) gives the
// nearest end of the range.
constexpr std::int64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
{
    if (seconds > kMaxFileTimeUnixSeconds)
        return INT64_MAX;
    if (seconds < kMinFileTimeUnixSeconds)
        return INT64_MIN;
    return seconds * 10000000LL + nanoseconds / 100 + kUnixEpochFileTime;
}

// Calendar fields of a FILETIME count, proleptic Gregorian, no time-zone shift.
struct CCalendarTime {
    int year, month, day, hour, minute, second;
};

// False for a count with the top bit set (no calendar time).
bool FileTimeToCalendar(std::int64_t fileTime, CCalendarTime& out);
// The count of the given calendar fields as they stand (no time-zone shift); the nearest end of
// the range for a date beyond it.
std::int64_t CalendarToFileTime(const CCalendarTime& time);

// "Now" for new catalogs, new disks and the HTML date: the local wall-clock calendar fields
// encoded as a FILETIME without zone shift. When a fixed time was set (SetFixedNow), that moment
// shown in local time is used instead, so scripted runs are reproducible.
std::int64_t LocalNowFileTime();

// Fixes "now" at a Unix time (seconds since 1970), as the SOURCE_DATE_EPOCH convention asks.
void SetFixedNow(std::int64_t unixSeconds);
void ClearFixedNow();
