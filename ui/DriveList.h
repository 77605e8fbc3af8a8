#pragma once
// The entries of the drive box: the root paths of the mounted volumes worth scanning.
// DriveList.cpp serves Linux, DriveList_win32.cpp Windows.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Linux: true for a volume that holds no user files: kernel and memory file systems (proc, sysfs,
// tmpfs, cgroup, ...) and anything mounted under /proc, /sys, /dev or /run (but /run/media,
// where some systems mount removable media).
bool IsPseudoVolume(const QByteArray& fileSystemType, const QString& rootPath);

// Root paths of the mounted, ready volumes that are folders and not pseudo volumes, in the order
// of the system's mount table. Windows: the logical drive strings ("C:\", "D:\", ...) as
// GetLogicalDriveStringsW lists them; empty when it fails.
QStringList ListDriveRoots();

// The root that the drive box selects and the path edit starts with: "/" on Linux, "C:\" on
// Windows.
QString SystemDriveRoot();
