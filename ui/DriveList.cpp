/*
 * Linux drive list. ListDrives keeps each mounted volume that is valid, ready, a folder and no
 * pseudo volume, once per root. SystemDriveRoot is always "/".
 */
#include "ui/DriveList.h"

#include "platform/volume_label.h"

#include <QFileInfo>
#include <QStorageInfo>

bool IsPseudoVolume(const QByteArray& fileSystemType, const QString& rootPath)
{
    static const char* const kPseudoTypes[] = {
        "autofs",      "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
        "debugfs",     "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "mqueue",      "nsfs",        "proc",     "pstore",   "ramfs",   "rpc_pipefs",
        "securityfs",  "selinuxfs",   "sysfs",    "tmpfs",    "tracefs", "fuse.gvfsd-fuse",
        "fuse.portal",
    };
    for (const char* type : kPseudoTypes) {
        // The match is exact, so a type missing from the list, such as "fuse.sshfs", is not
        // treated as pseudo.
        if (fileSystemType == type)
            return true;
    }
    auto isUnder = [&rootPath](const char* folder) {
        const QString prefix = QString::fromLatin1(folder);
        // The appended '/' keeps "/runner" from counting as under "/run".
        return rootPath == prefix || rootPath.startsWith(prefix + QLatin1Char('/'));
    };
    // Some systems mount removable media under /run/media/USER.
    if (isUnder("/run/media"))
        return false;
    // This check must come after the /run/media test, which would otherwise fall under /run.
    return isUnder("/proc") || isUnder("/sys") || isUnder("/dev") || isUnder("/run");
}

QList<CDriveEntry> ListDrives()
{
    QList<CDriveEntry> drives;
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = volume.rootPath();
        if (IsPseudoVolume(volume.fileSystemType(), root))
            continue;
        // Containers bind single files (/etc/hosts); only folders can be scanned.
        if (!QFileInfo(root).isDir() || roots.contains(root))
            continue;
        // Only the first volume mounted at a root is kept; later ones at the same point are
        // skipped.
        roots.append(root);
        drives.append(CDriveEntry{VolumeLabel(volume), root});
    }
    return drives;
}

QString SystemDriveRoot()
{
    return QStringLiteral("/");
}
