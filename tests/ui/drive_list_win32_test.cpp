// The drive box on Windows: the logical drive strings, with "C:\" chosen (the dialog's choice is
// checked in main_dialog_test.cpp).

#include "ui/DriveList.h"

#include <gtest/gtest.h>

TEST(DriveList, LogicalDriveStrings)
{
    EXPECT_EQ(SystemDriveRoot(), QStringLiteral("C:\\"));
    const QStringList roots = ListDriveRoots();
    for (const QString& root : roots) {
        ASSERT_EQ(root.size(), 3) << root.toStdString();
        EXPECT_TRUE(root.at(0) >= QLatin1Char('A') && root.at(0) <= QLatin1Char('Z')) << root.toStdString();
        EXPECT_EQ(root.mid(1), QStringLiteral(":\\")) << root.toStdString();
    }
    EXPECT_TRUE(roots.contains(QStringLiteral("C:\\")));
    QStringList unique = roots;
    EXPECT_EQ(unique.removeDuplicates(), 0);
}
