// The drive box on Windows: the logical drive strings, with "C:\" chosen (the dialog's choice is
// checked in main_dialog_test.cpp), and the box following volumes that come and go.

#include "ui/CDriveBox.h"
#include "ui/DriveList.h"

#include <QAbstractEventDispatcher>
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

    // The message as Windows delivers it to a top-level window, through the entry Qt passes every
    // native message to (the message is sent, never posted: lParam points at the broadcast).
    DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 4, 0};
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    const auto deliver = [](WPARAM event, void* broadcast) {
        MSG msg{};
        msg.message = WM_DEVICECHANGE;
        msg.wParam = event;
        msg.lParam = reinterpret_cast<LPARAM>(broadcast);
        qintptr result = 0;
        EXPECT_FALSE(QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result));
    };

    mounted = {system, stick};
    reads = 0;
    deliver(DBT_DEVICEARRIVAL, &port);
    QTest::qWait(800);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(box.count(), 1);

    deliver(DBT_DEVICEARRIVAL, &volume);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count() == 2; }, 5000));
    EXPECT_EQ(reads, 1);  // once, after the change settled
    EXPECT_EQ(box.itemText(1), QStringLiteral("STICK (E:\\)"));
    EXPECT_EQ(box.RootAt(box.currentIndex()), QStringLiteral("C:\\"));

    mounted = {system};
    deliver(DBT_DEVICEREMOVECOMPLETE, &volume);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.count() == 1; }, 5000));
}
