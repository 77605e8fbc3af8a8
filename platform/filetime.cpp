/*
 * Converts between FILETIME tick counts and calendar fields using integer day-count arithmetic
 * with no time zone applied, and produces a local "now" count. FileTimeToCalendar and
 * CalendarToFileTime shift their day counts by kDaysTo1601 so that the civil-date routines, which
 * count from 0000-03-01, can work on 1601-based ticks. LocalNowFileTime reads either the real
 * clock or a fixed time held in two atomics, which SetFixedNow and ClearFixedNow set and clear.
 */
#include "platform/filetime.h"

#include <atomic>
#include <ctime>

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 0000-03-01 (the civil-from-days origin) to 1601-01-01.
constexpr std::int64_t kDaysTo1601 = 584694;

std::atomic<bool> g_fixedNowSet{false};
std::atomic<std::int64_t> g_fixedNow{0};

// Days since 0000-03-01 to a civil date (H. Hinnant's algorithm, valid for every day >= 0).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    // Splits the day count into 400-year eras of 146097 days each. z is never negative here, so
    // truncating division is the floor.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year of the era, 0 to 399. The three subtractions remove the leap days so that dividing by
    // 365 lands in the right year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so February and its leap day come last. Example: doy 306 gives
    // mp 10, which is January of the next year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    // Floor division, so a year before 0 still falls into the era below it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

}  // namespace

bool FileTimeToCalendar(std::int64_t fileTime, CCalendarTime& out)
{
    // Negative counts get no calendar form, which keeps the day count passed to CivilFromDays
    // non-negative.
    if (fileTime < 0)
        return false;
    const std::int64_t seconds = fileTime / kTicksPerSecond;
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t secondOfDay = seconds % kSecondsPerDay;
    // Example: count 0 gives days 0, so z is 584694, which CivilFromDays turns into 1601-01-01,
    // and the time is 00:00:00.
    CivilFromDays(days + kDaysTo1601, out.year, out.month, out.day);
    out.hour = static_cast<int>(secondOfDay / 3600);
    out.minute = static_cast<int>(secondOfDay / 60 % 60);
    out.second = static_cast<int>(secondOfDay % 60);
    return true;
}

std::int64_t CalendarToFileTime(const CCalendarTime& t)
{
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day) - kDaysTo1601;
    // Seconds fit for any int year; ticks do not.
    const std::int64_t seconds = days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
    // Clamps instead of letting seconds times 10^7 overflow.
    if (seconds > INT64_MAX / kTicksPerSecond)
        return INT64_MAX;
    if (seconds < INT64_MIN / kTicksPerSecond)
        return INT64_MIN;
    return seconds * kTicksPerSecond;
}

std::int64_t LocalNowFileTime()
{
    std::int64_t fractionTicks = 0;
    std::time_t now;
    // A fixed time has no fraction, so fractionTicks stays 0 and repeated runs give identical
    // counts.
    if (g_fixedNowSet.load()) {
        now = static_cast<std::time_t>(g_fixedNow.load());
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
        fractionTicks = (ts.tv_nsec / 1000000) * 10000;  // milliseconds, as the local clock gives
    }
    std::tm local{};
#ifdef _WIN32
    // localtime_s returns nonzero on failure, while localtime_r returns null.
    if (localtime_s(&local, &now) != 0)
#else
    if (!localtime_r(&now, &local))
#endif
        return now > 0 ? INT64_MAX : INT64_MIN;  // beyond the years the C library can tell
    const CCalendarTime fields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec};
    // The local fields are encoded directly, not converted from UTC, so the count's calendar text
    // matches the wall clock.
    return CalendarToFileTime(fields) + fractionTicks;
}

// The value is stored before the flag, so a reader that sees the flag set also sees this value.
void SetFixedNow(std::int64_t unixSeconds)
{
    g_fixedNow.store(unixSeconds);
    g_fixedNowSet.store(true);
}

void ClearFixedNow()
{
    g_fixedNowSet.store(false);
}
