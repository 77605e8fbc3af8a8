// Icons by name only.

#include "model/item.h"
#include "ui/CIconTable.h"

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
