#pragma once
// The entries of the drive box: the root paths of the mounted volumes worth scanning.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True for a volume that holds no user files: kernel and memory file systems (proc, sysfs,
// tmpfs, cgroup, ...) and anything mounted under /proc, /sys, /dev or /run (but /run/media,
// where some systems mount removable media).
bool IsPseudoVolume(const QByteArray& fileSystemType, const QString& rootPath);

// Root paths of the mounted, ready volumes that are folders and not pseudo volumes, in the order
// of the system's mount table.
QStringList ListDriveRoots();
