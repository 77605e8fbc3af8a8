/*
 * Tests the disk-naming helpers against tables of cases. MakeDiskName fills each uppercase "[C]"
 * in a template with a counter taken from a start text, zero-padded to a width, and gives the
 * start text for the next disk when the template has a counter. NextDiskCounter reads existing
 * names back through the same template and width, and gives the number after the highest one that
 * matches. Each row runs in a loop, with its inputs in the failure message.
 */
#include "model/disk_name.h"

#include <gtest/gtest.h>

TEST(MakeDiskName, CounterTemplateTable)
{
    const struct {
        const char* templ;
        // Digits the counter is padded to. A longer number is printed whole, so width 1 with start
        // "12" gives "Disk 12", and width 0 pads nothing.
        int width;
        const char* start;
        const char* name;
        const char* next;  // nullptr: no next start
    } cases[] = {
        {"Disk [C]", 3, "1", "Disk 001", "2"},
        {"Disk [C]", 1, "12", "Disk 12", "13"},
        {"Disk [C]", 3, "abc", "Disk 000", "1"},
        {"Disk [C]", 3, "-4", "Disk 001", "2"},
        {"Disk [C]", 3, "  7x", "Disk 007", "8"},
        {"Disk [C]", 3, "0", "Disk 000", "1"},
        {"CD [C] / [C]", 3, "5", "CD 005 / 005", "6"},
        {"Disk [c]", 3, "5", "Disk [c]", nullptr},
        {"Backup", 3, "5", "Backup", nullptr},
        {"Disk [C]", 10, "1", "Disk 0000000001", "2"},
        {"Disk [C]", 0, "5", "Disk 5", "6"},
        // The counter never wraps: it goes on in 64 bits and stays at their largest value.
        {"Disk [C]", 3, "2147483647", "Disk 2147483647", "2147483648"},
        {"Disk [C]", 3, "99999999999", "Disk 99999999999", "100000000000"},
        {"Disk [C]", 3, "9223372036854775807", "Disk 9223372036854775807", "9223372036854775807"},
        {"Disk [C]", 3, "99999999999999999999", "Disk 9223372036854775807", "9223372036854775807"},
        {"Disk [C]", 3, "-2147483648", "Disk 001", "2"},
        {"", 3, "1", "", nullptr},
        {"[C][C]]", 2, "3", "0303]", "4"},
        {"[[C]C]", 2, "3", "[03C]", "4"},
        // "[L]" is the label "VOL [C]"; it never moves the counter, and its text is not read again.
        {"[L] [C]", 3, "4", "VOL [C] 004", "5"},
        {"[L]", 3, "4", "VOL [C]", nullptr},
        {"[L]-[l]-[L]", 3, "4", "VOL [C]-[l]-VOL [C]", nullptr},
    };
    for (const auto& c : cases) {
        // "[L]" expands to the last argument as plain text, so "[L] [C]" with start "4" gives "VOL
        // [C] 004". The label's own "[C]" stays literal, and only the template's "[C]" becomes
        // 004.
        const CDiskName r = MakeDiskName(QString::fromUtf8(c.templ), c.width, QString::fromUtf8(c.start),
                                         QStringLiteral("VOL [C]"));
        EXPECT_EQ(r.name, QString::fromUtf8(c.name)) << c.templ << " " << c.start;
        // Rows with no uppercase "[C]" must get an empty optional, not an empty string.
        if (c.next) {
            ASSERT_TRUE(r.nextStart.has_value()) << c.templ;
            EXPECT_EQ(*r.nextStart, QString::fromUtf8(c.next)) << c.templ << " " << c.start;
        } else {
            EXPECT_FALSE(r.nextStart.has_value()) << c.templ;
        }
    }
}

TEST(NextDiskCounter, GoesOnFromTheHighestMatchingName)
{
    // The names are out of order, so the result rests on the highest number (7, giving 8) rather
    // than on the last name in the list.
    const QStringList series = {"Disk 001", "Disk 003", "Disk 002", "Disk 007", "Disk 005", "Disk 006", "Disk 004"};
    const struct {
        const char* templ;
        int width;
        QStringList names;
        qint64 next;
    } cases[] = {
        {"Disk [C]", 3, series, 8},
        {"Disk [C]", 3, {}, 1},
        {"Disk [C]", 3, {"Backup", "Disk", "disk 005", "Disk 005 ", "Disk x05"}, 1},
        // Other digits than the current ones do not count; more digits only without padding.
        {"Disk [C]", 3, {"Disk 09", "Disk 0009", "Disk 1000", "Disk 12"}, 1001},
        {"Disk [C]", 1, {"Disk 7", "Disk 010", "Disk 0"}, 8},
        {"Disk [C]", 1, {"Disk 0"}, 1},
        {"Disk [C]", 10, {"Disk 0000000012", "Disk 012"}, 13},
        {"Disk [C]", 0, {"Disk 5", "Disk 05"}, 6},
        // "[L]" matches any label, "[C]" twice must hold one number.
        {"[L] [C]", 3, {"SANDISK 64GB 002", "Photos 2024 011", "PHOTOS", " 003"}, 12},
        {"CD [C] / [C]", 3, {"CD 004 / 004", "CD 009 / 008"}, 5},
        {"Disk [c]", 3, {"Disk [c]"}, 1},
        {"Backup", 3, {"Backup"}, 1},
        {"Vol (1) [C]", 2, {"Vol (1) 05", "Vol 1 06"}, 6},
        {"Disk [C]", 3, {"Disk 2147483647"}, 2147483648LL},
        {"Disk [C]", 3, {"Disk 2147483648", "Disk 002"}, 2147483649LL},
        {"Disk [C]", 3, {"Disk 9223372036854775807"}, 9223372036854775807LL},
        {"Disk [C]", 3, {"Disk 9223372036854775808", "Disk 002"}, 3},
    };
    for (const auto& c : cases) {
        // The names are joined with '|' so that a row's whole list shows on one line of the
        // message.
        EXPECT_EQ(NextDiskCounter(QString::fromUtf8(c.templ), c.width, c.names), c.next)
            << c.templ << " " << c.width << " " << c.names.join(QLatin1Char('|')).toStdString();
    }
}
