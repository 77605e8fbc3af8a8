#include "platform/scan_threads.h"

#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QFile>

// sysfs as the kernel lays it out: /sys/dev/block/MAJ:MIN links to the device's folder, a
// partition's folder sits in its disk's.
TEST(ScanThreads, RotationalAndOpticalDevicesFromSysfs)
{
    CTempTree sys;
    ASSERT_TRUE(sys.AddFile("devices/sda/queue/rotational") && sys.AddFile("devices/sda/sda1/partition"));
    ASSERT_TRUE(sys.AddFile("devices/nvme0n1/queue/rotational"));
    ASSERT_TRUE(sys.AddFile("devices/nvme0n1/p1/partition"));
    ASSERT_TRUE(sys.AddFile("devices/sr0/queue/rotational"));
    ASSERT_TRUE(sys.AddFile("devices/sdc/device/type") && sys.AddFile("devices/sdc/queue/rotational"));
    const auto write = [&sys](const char* file, const char* text) {
        QFile out(sys.PathOf(file));
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) > 0;
    };
    ASSERT_TRUE(write("devices/sda/queue/rotational", "1\n"));
    ASSERT_TRUE(write("devices/nvme0n1/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sr0/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sdc/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sdc/device/type", "5\n"));  // a CD/DVD drive behind USB
    const struct {
        const char* link;
        const char* target;
        unsigned major;
        unsigned minor;
        bool rotational;
    } cases[] = {
        {"dev/block/8:0", "../../devices/sda", 8, 0, true},
        {"dev/block/8:1", "../../devices/sda/sda1", 8, 1, true},  // a partition counts as its disk
        {"dev/block/259:0", "../../devices/nvme0n1", 259, 0, false},
        {"dev/block/259:1", "../../devices/nvme0n1/p1", 259, 1, false},
        {"dev/block/11:0", "../../devices/sr0", 11, 0, true},
        {"dev/block/8:32", "../../devices/sdc", 8, 32, true},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(sys.AddSymlink(c.link, c.target));
    const std::string root = QFile::encodeName(sys.Path()).toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(IsRotationalDevice(c.major, c.minor, root), c.rotational) << c.link;
    EXPECT_FALSE(IsRotationalDevice(0, 42, root));  // tmpfs and the like: no block device
}
