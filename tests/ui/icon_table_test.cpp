// Icons by name only, and the drive box's choice of volumes.

#include "model/item.h"
#include "ui/CIconTable.h"
#include "ui/DriveList.h"

#include <gtest/gtest.h>

TEST(IconTable, ChoosesIconsFromKindAndNameOnly)
{
    // With attributes only files and folders have icons.
    for (const qint32 kind : {qint32{ITEM_CATALOG}, qint32{ITEM_DISK}, qint32{7}})
        EXPECT_EQ(GetFileIconIndex(kind, QStringLiteral("x.txt"), true), -1) << kind;

    // Catalogs and disks: one drive icon, whatever the kind.
    const int drive = GetFileIconIndex(ITEM_CATALOG, QString(), false);
    EXPECT_EQ(GetFileIconIndex(ITEM_DISK, QString(), false), drive);
    EXPECT_GE(GetFileIconIndex(ITEM_DISK, QString(), false, ICON_OPEN), 0);

    // Folders: closed and open, never depending on the name.
    const int folder = GetFileIconIndex(ITEM_FOLDER, QStringLiteral("Photos"), true);
    const int open = GetFileIconIndex(ITEM_FOLDER, QStringLiteral("Photos"), true, ICON_OPEN);
    EXPECT_NE(folder, open);
    EXPECT_EQ(GetFileIconIndex(ITEM_FOLDER, QStringLiteral("music.mp3"), true), folder);

    // Files: the extension decides; a path that does not exist is no obstacle.
    const int text = GetFileIconIndex(ITEM_FILE, QStringLiteral("notes.txt"), true);
    EXPECT_EQ(GetFileIconIndex(ITEM_FILE, QStringLiteral("/no/such/folder/other.txt"), true), text);
    EXPECT_NE(GetFileIconIndex(ITEM_FILE, QStringLiteral("README"), true), folder);

    CSystemImageLists lists = GetSystemImageLists();
    for (const int index : {drive, folder, open, text}) {
        EXPECT_FALSE(lists.pSmall->Icon(index).isNull()) << index;
        EXPECT_FALSE(lists.pLarge->Icon(index).isNull()) << index;
    }
    EXPECT_TRUE(lists.pSmall->Icon(-1).isNull());
}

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

    QStringList roots = ListDriveRoots();
    EXPECT_TRUE(roots.contains(QStringLiteral("/")));
    EXPECT_EQ(roots.removeDuplicates(), 0);
}
