/*
 * Builds a sysfs-shaped tree in a temporary folder and checks IsRotationalDevice, which takes a
 * major and minor number and the tree's root and follows dev/block/MAJ:MIN to the device folder. A
 * queue/rotational of 1 counts, and a partition folder holding only a partition file is judged by
 * the disk folder around it. sr0 and sdc (device/type 5) are expected to count even though their
 * flag says 0. vda and xvda, and the disks with a QEMU model or a VMware vendor, report 1 but must
 * not count, while sdf with an ordinary vendor and model still does.
 */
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
    // Replaces the file's contents and succeeds only if at least one byte was written.
    const auto write = [&sys](const char* file, const char* text) {
        QFile out(sys.PathOf(file));
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) > 0;
    };
    ASSERT_TRUE(write("devices/sda/queue/rotational", "1\n"));
    ASSERT_TRUE(write("devices/nvme0n1/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sr0/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sdc/queue/rotational", "0\n"));
    ASSERT_TRUE(write("devices/sdc/device/type", "5\n"));  // a CD/DVD drive behind USB
    // Virtual machines: disks that claim to rotate but are no spinning disk.
    for (const char* disk : {"vda", "xvda", "sdd", "sde", "sdf"}) {
        ASSERT_TRUE(sys.AddFile(QByteArray("devices/") + disk + "/queue/rotational"));
        ASSERT_TRUE(write((std::string("devices/") + disk + "/queue/rotational").c_str(), "1\n"));
    }
    ASSERT_TRUE(sys.AddFile("devices/vda/vda1/partition"));
    ASSERT_TRUE(sys.AddFile("devices/sdd/device/model") && write("devices/sdd/device/model", "QEMU HARDDISK   \n"));
    ASSERT_TRUE(sys.AddFile("devices/sde/device/vendor") && write("devices/sde/device/vendor", "VMware  \n"));
    // A real spinning disk with a vendor and a model.
    ASSERT_TRUE(sys.AddFile("devices/sdf/device/vendor") && write("devices/sdf/device/vendor", "ATA     \n"));
    ASSERT_TRUE(sys.AddFile("devices/sdf/device/model") && write("devices/sdf/device/model", "WDC WD40EFRX\n"));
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
        {"dev/block/252:0", "../../devices/vda", 252, 0, false},
        {"dev/block/252:1", "../../devices/vda/vda1", 252, 1, false},
        {"dev/block/202:0", "../../devices/xvda", 202, 0, false},
        {"dev/block/8:48", "../../devices/sdd", 8, 48, false},
        {"dev/block/8:64", "../../devices/sde", 8, 64, false},
        {"dev/block/8:80", "../../devices/sdf", 8, 80, true},
    };
    // Targets are relative to dev/block, so ../../devices/... resolves inside the temporary root.
    for (const auto& c : cases)
        ASSERT_TRUE(sys.AddSymlink(c.link, c.target));
    const std::string root = QFile::encodeName(sys.Path()).toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(IsRotationalDevice(c.major, c.minor, root), c.rotational) << c.link;
    // Major 0 has no link under dev/block, so there is no device to judge and the answer is false.
    EXPECT_FALSE(IsRotationalDevice(0, 42, root));  // tmpfs and the like: no block device
}
