#pragma once
// The entries of the drive box: the root paths of the mounted volumes worth scanning.
// DriveList.cpp serves Linux, DriveList_win32.cpp Windows.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One mounted volume as the drive box shows it.
struct CDriveEntry {
    QString label;  // the volume's label, or its mount point's last component
    QString root;   // mount point
    friend bool operator==(const CDriveEntry& a, const CDriveEntry& b)
    {
        return a.label == b.label && a.root == b.root;
    }
};

// Linux: true for a volume that holds no user files: kernel and memory file systems (proc, sysfs,
// tmpfs, cgroup, ...) and anything mounted under /proc, /sys, /dev or /run (but /run/media,
// where some systems mount removable media).
bool IsPseudoVolume(const QByteArray& fileSystemType, const QString& rootPath);

// The mounted, ready volumes that are folders and not pseudo volumes, in the order of the
// system's mount table, with their labels. Windows: the logical drives as
// GetLogicalDriveStringsW lists them ("C:\", "D:\", ...), each with its volume label.
QList<CDriveEntry> ListDrives();
// Their root paths.
QStringList ListDriveRoots();

// The root that the drive box selects and the path edit starts with: "/" on Linux, "C:\" on
// Windows.
QString SystemDriveRoot();

// The text of a drive box entry: "LABEL (mount point)".
QString DriveEntryText(const CDriveEntry& drive);

// The entry to select after the drive box was filled with `mounted`: the one at `currentRoot`
// when it is still mounted, else SystemDriveRoot(), else the first; -1 when there is none.
int ChooseDriveSelection(const QList<CDriveEntry>& mounted, const QString& currentRoot);
