// The drive box on Windows: the logical drive strings, with "C:\" chosen (the dialog's choice is
// checked in main_dialog_test.cpp), and the box following volumes that come and go.

#include "ui/CDriveBox.h"
#include "ui/DriveList.h"

#include <QTest>

#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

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

// A volume that arrives or leaves (WM_DEVICECHANGE, as Windows sends it to every top-level window)
// makes the drive box read the drives again soon after; other devices' messages do not.
TEST(DriveList, DriveBoxFollowsDeviceChangeMessages)
{
    const CDriveEntry system{QStringLiteral("System"), QStringLiteral("C:\\")};
    const CDriveEntry stick{QStringLiteral("STICK"), QStringLiteral("E:\\")};
    QList<CDriveEntry> mounted = {system};
    int reads = 0;
    CDriveBox box;
    box.m_pfnListDrives = [&] {
        ++reads;
        return mounted;
    };
    box.Refresh();
    ASSERT_EQ(box.count(), 1);

    // The message as the system posts it; lParam points at the broadcast's header.
    static DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 4, 0};
    static DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    const auto post = [](WPARAM event, void* broadcast) {
        ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_DEVICECHANGE, event,
                                         reinterpret_cast<LPARAM>(broadcast)));
    };

    mounted = {system, stick};
    reads = 0;
    post(DBT_DEVICEARRIVAL, &port);
    QTest::qWait(800);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(box.count(), 1);

    post(DBT_DEVICEARRIVAL, &volume);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count() == 2; }, 5000));
    EXPECT_EQ(box.itemText(1), QStringLiteral("STICK (E:\\)"));
    EXPECT_EQ(box.RootAt(box.currentIndex()), QStringLiteral("C:\\"));

    mounted = {system};
    post(DBT_DEVICEREMOVECOMPLETE, &volume);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.count() == 1; }, 5000));
}
