#include "model/disk_name.h"

#include <gtest/gtest.h>

TEST(MakeDiskName, CounterTemplateTable)
{
    const struct {
        const char* templ;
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
        {"Disk [C]", 3, "2147483647", "Disk 2147483647", "-2147483648"},
        {"Disk [C]", 3, "99999999999", "Disk 2147483647", "-2147483648"},
        {"Disk [C]", 3, "-2147483648", "Disk 001", "2"},
        {"", 3, "1", "", nullptr},
        {"[C][C]]", 2, "3", "0303]", "4"},
        {"[[C]C]", 2, "3", "[03C]", "4"},
    };
    for (const auto& c : cases) {
        const CDiskName r = MakeDiskName(QString::fromUtf8(c.templ), c.width, QString::fromUtf8(c.start));
        EXPECT_EQ(r.name, QString::fromUtf8(c.name)) << c.templ << " " << c.start;
        if (c.next) {
            ASSERT_TRUE(r.nextStart.has_value()) << c.templ;
            EXPECT_EQ(*r.nextStart, QString::fromUtf8(c.next)) << c.templ << " " << c.start;
        } else {
            EXPECT_FALSE(r.nextStart.has_value()) << c.templ;
        }
    }
}
