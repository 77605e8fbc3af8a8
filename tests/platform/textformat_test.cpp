/*
 * Checks time and text helpers. Counts of 100 ns ticks since 1601-01-01 are built from Unix
 * seconds or calendar fields and rendered as text. A process-wide fixed now is set by SetFixedNow
 * and removed by ClearFixedNow. Sizes are printed plainly or as a 1024-based summary, names and
 * extensions are cut from paths with either separator, and decimal text is read with clamping to a
 * given range.
 */
#include "platform/filetime.h"
#include "platform/textformat.h"

#include <gtest/gtest.h>

#include <limits>

// Seconds are truncated, not rounded: 9999999 ticks is just under one second and still prints
// 00:00:00. 116444736000000000 ticks is the Unix epoch, the largest count still formats in year
// 30828, and negative counts give kInvalidFileTimeText.
TEST(FormatFileTime, RendersCountsAsStored)
{
    const struct {
        qint64 time;
        const char* text;
    } cases[] = {
        {0, "1601-01-01 00:00:00"},
        {9999999, "1601-01-01 00:00:00"},
        {116444736000000000LL, "1970-01-01 00:00:00"},
        {128557448800000000LL, "2008-05-20 08:14:40"},
        {128567898000000000LL, "2008-06-01 10:30:00"},
        {FileTimeFromUnix(951782400, 0), "2000-02-29 00:00:00"},
        {std::numeric_limits<qint64>::max(), "30828-09-14 02:48:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileTime(c.time), QString::fromLatin1(c.text)) << c.time;
    EXPECT_EQ(FormatFileTime(-1), QString::fromLatin1(kInvalidFileTimeText));
    EXPECT_EQ(FormatFileTime(std::numeric_limits<qint64>::min()), QString::fromLatin1(kInvalidFileTimeText));
}

// The fixed now is shared state, so ClearFixedNow must follow SetFixedNow, or later calls to
// LocalNowFileTime keep returning the fixed value.
TEST(FileTime, CalendarRoundTripAndFixedNow)
{
    const CCalendarTime t{2008, 6, 1, 10, 30, 0};
    EXPECT_EQ(CalendarToFileTime(t), 128567898000000000LL);
    SetFixedNow(0);  // tests run with TZ=UTC
    EXPECT_EQ(LocalNowFileTime(), kUnixEpochFileTime);
    ClearFixedNow();
    EXPECT_GT(LocalNowFileTime(), FileTimeFromUnix(1700000000, 0));
}

// Times beyond FILETIME's range saturate at its ends instead of overflowing (the sanitizer run
// checks that no signed overflow happens on the way).
TEST(FileTime, TimesOutOfRangeSaturate)
{
    // FileTimeFromUnix adds the nanoseconds as whole ticks, so 999999999 ns adds 9999999;
    // -11644473600 s, the start of 1601, gives 0 + 9999999. Seconds outside
    // kMinFileTimeUnixSeconds..kMaxFileTimeUnixSeconds clamp to the qint64 ends, and so do
    // calendar dates outside the range. 30828-09-14 02:48:05 is the last whole second that fits.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct {
        qint64 seconds;
        qint64 fileTime;
    } cases[] = {
        {1000000000000LL, kMax},  // the year 33658
        {kMaxFileTimeUnixSeconds + 1, kMax},
        {std::numeric_limits<qint64>::max(), kMax},
        {-1000000000000LL, kMin},
        {std::numeric_limits<qint64>::min(), kMin},
        {kMaxFileTimeUnixSeconds, kMaxFileTimeUnixSeconds * 10000000LL + kUnixEpochFileTime + 9999999},
        {kMinFileTimeUnixSeconds, kMinFileTimeUnixSeconds * 10000000LL + kUnixEpochFileTime + 9999999},
        {-11644473600LL, 9999999},  // 1601-01-01
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeFromUnix(c.seconds, 999999999), c.fileTime) << c.seconds;
    EXPECT_EQ(CalendarToFileTime({33658, 9, 27, 1, 46, 40}), kMax);
    EXPECT_EQ(CalendarToFileTime({-30000, 1, 1, 0, 0, 0}), kMin);
    EXPECT_EQ(CalendarToFileTime({30828, 9, 14, 2, 48, 5}), 9223372036850000000LL);
    // SetFixedNow takes Unix seconds and saturates the same way, so both huge values give kMax.
    SetFixedNow(std::numeric_limits<qint64>::max());
    EXPECT_EQ(LocalNowFileTime(), kMax);
    SetFixedNow(1000000000000LL);
    EXPECT_EQ(LocalNowFileTime(), kMax);
    ClearFixedNow();
}

TEST(FormatSize, PlainSignedDecimal)
{
    EXPECT_EQ(FormatSize(0), QStringLiteral("0"));
    EXPECT_EQ(FormatSize(1234567890123LL), QStringLiteral("1234567890123"));
    EXPECT_EQ(FormatSize(-5), QStringLiteral("-5"));
    EXPECT_EQ(FormatSize(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807"));
}

// Each unit divides by 1024 once more and prints two decimals rounded half away from zero: 128 /
// 1024 = 0.125 gives 0.13. -1 is read as 2^64 - 1, so KB rounds to 2^54. 0.995 must give 1.00 even
// though the nearest double lies just below it.
TEST(FormatSizeSummary, RoundsHalfAwayFromZeroInUnitsOf1024)
{
    const struct {
        qint64 size;
        const char* text;
    } cases[] = {
        {0, "Selected item size: 0 Bytes | 0.00 KB | 0.00 MB | 0.00 GB | 0.00 TB"},
        {128, "Selected item size: 128 Bytes | 0.13 KB | 0.00 MB | 0.00 GB | 0.00 TB"},
        {1536, "Selected item size: 1536 Bytes | 1.50 KB | 0.00 MB | 0.00 GB | 0.00 TB"},
        {1048576, "Selected item size: 1048576 Bytes | 1024.00 KB | 1.00 MB | 0.00 GB | 0.00 TB"},
        {5368709120LL, "Selected item size: 5368709120 Bytes | 5242880.00 KB | 5120.00 MB | 5.00 GB | 0.00 TB"},
        // A negative size is summarised as the unsigned count.
        {-1, "Selected item size: -1 Bytes | 18014398509481984.00 KB | 17592186044416.00 MB | 17179869184.00 GB | 16777216.00 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeSummary(c.size), QString::fromLatin1(c.text)) << c.size;
    EXPECT_EQ(FormatFixed2(0.005), QStringLiteral("0.01"));
    EXPECT_EQ(FormatFixed2(0.0049), QStringLiteral("0.00"));
    EXPECT_EQ(FormatFixed2(0.995), QStringLiteral("1.00"));
    EXPECT_EQ(FormatFixed2(99.994), QStringLiteral("99.99"));
}

// The extension follows the last dot of the last component, which is split at '/' or '\'. A dot
// that ends the name gives nothing, and dots in folder names are ignored.
TEST(ExtractFileExtension, LastDotOfLastComponent)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"archive.tar.gz", "gz"}, {"README", ""},       {"name.", ""},
        {".profile", ""},         {"a.b.c", "c"},        {"/home/u.v/file", ""},
        {"C:\\dir.x\\file", ""},  {"/x/music.xml", "xml"}, {"", ""},
        // A dot that begins the name is part of the name, not an extension.
        {"/home/u/.bashrc", ""},  {"C:\\u\\.vimrc", ""},  {".config.old", "old"}, {"..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFileExtension(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A trailing separator leaves an empty name; longer names are cut to their first 255 characters.
TEST(ExtractFileName, LastComponentAtMost255)
{
    EXPECT_EQ(ExtractFileName(QStringLiteral("C:\\Catalogs\\home.xml")), QStringLiteral("home.xml"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/home/u/music.xml")), QStringLiteral("music.xml"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/dir/")), QString());
    const QString longName(300, QLatin1Char('n'));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/tmp/") + longName), longName.left(255));
}

// Leading white space and one sign are skipped, and digits are read up to the first other
// character; no digits give 0, so "- 5" is 0. Out-of-range values clamp instead of wrapping, both
// at the 32-bit ends and, below, at the qint64 ends.
TEST(ParseDecimalClamped, ReadsAsWcstolWithClamping)
{
    const qint64 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
    const struct {
        const char* in;
        qint64 out;
    } cases[] = {
        {"12", 12},          {"  7x", 7},         {"-5", -5},   {"+3", 3},   {"abc", 0},
        {"", 0},             {"12abc", 12},       {"- 5", 0},   {"\t\n42", 42},
        {"2147483647", hi},  {"2147483648", hi},  {"99999999999999999999999", hi},
        {"-2147483648", lo}, {"-2147483649", lo}, {"-99999999999999999999999", lo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimalClamped(QString::fromLatin1(c.in), lo, hi), c.out) << c.in;
    const qint64 min64 = std::numeric_limits<qint64>::min(), max64 = std::numeric_limits<qint64>::max();
    EXPECT_EQ(ParseDecimalClamped(u"9223372036854775807", min64, max64), max64);
    EXPECT_EQ(ParseDecimalClamped(u"9223372036854775808", min64, max64), max64);
    EXPECT_EQ(ParseDecimalClamped(u"-9223372036854775808", min64, max64), min64);
    EXPECT_EQ(ParseDecimalClamped(u"-9223372036854775809", min64, max64), min64);
}
