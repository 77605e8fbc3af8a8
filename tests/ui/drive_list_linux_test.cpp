// The drive box's choice of volumes on Linux.

#include "ui/DriveList.h"

#include <gtest/gtest.h>

// Each case pairs a filesystem type and mount root with the expected verdict; ext4 under /sys or
// /run/user is pseudo by its root alone, and "/proceedings" shows that a root merely starting with
// "/proc" is kept.
TEST(DriveList, LeavesOutPseudoVolumes)
{
    struct Case {
        const char* type;
        const char* root;
        bool pseudo;
    };
    const Case cases[] = {
        {"ext4", "/", false},
        {"overlay", "/", false},
        {"vfat", "/media/user/STICK", false},
        {"iso9660", "/run/media/user/DISC", false},
        {"proc", "/proc", true},
        {"tmpfs", "/tmp", true},
        {"cgroup2", "/sys/fs/cgroup", true},
        {"ext4", "/sys/something", true},
        {"ext4", "/run/user/1000/doc", true},
        {"devpts", "/dev/pts", true},
        {"ext4", "/proceedings", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPseudoVolume(c.type, QString::fromLatin1(c.root)), c.pseudo) << c.type << " " << c.root;

    // The live list must include "/" and hold each root once; removeDuplicates returns how many it
    // dropped.
    QStringList roots = ListDriveRoots();
    EXPECT_TRUE(roots.contains(QStringLiteral("/")));
    EXPECT_EQ(roots.removeDuplicates(), 0);
}
