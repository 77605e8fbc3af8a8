/*
 * Finds a display label for a mounted volume. It tries the name QStorageInfo reports, then the
 * file-system label that libblkid reads from the volume's /dev device (not on Windows), then a
 * name built from the mount point or device path. VolumeLabelOfPath first resolves a path to its
 * volume and then takes the same steps, so any valid volume gets a label that is not empty.
 */
#include "platform/volume_label.h"

#include <QFile>
#include <QStorageInfo>

#ifndef Q_OS_WIN
#include <blkid.h>
#endif

QString ReadDeviceLabel(const QString& device)
{
#ifdef Q_OS_WIN
    // Windows has no "/dev" devices; QStorageInfo::name() already holds the volume's label
    // (GetVolumeInformationW).
    Q_UNUSED(device);
    return QString();
#else
    // Only paths under /dev/ are probed. A device such as "tmpfs" gives an empty label, and
    // VolumeLabel then falls back to UnlabelledVolumeName.
    if (!device.startsWith(QLatin1String("/dev/")))
        return QString();
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(device).constData());
    if (!probe)
        return QString();
    QString label;
    blkid_probe_enable_superblocks(probe, 1);
    // Asks the superblock probe for the LABEL value only, so no other tags are collected.
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* data = nullptr;
    size_t length = 0;
    // Any nonzero result from the safe probe (nothing found, an ambiguous result or an error)
    // leaves the label empty.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &data, &length) == 0 && data) {
        // The length counts the terminating NUL.
        label = QString::fromUtf8(data, static_cast<qsizetype>(qstrnlen(data, length))).trimmed();
    }
    // The probe is freed whether or not a label was found.
    blkid_free_probe(probe);
    return label;
#endif
}

QString VolumeLabel(const QStorageInfo& volume)
{
    QString label = volume.name();
    if (label.isEmpty())
        label = ReadDeviceLabel(QString::fromLocal8Bit(volume.device()));
    if (!label.isEmpty())
        return label;
    return UnlabelledVolumeName(volume.rootPath(), QString::fromLocal8Bit(volume.device()));
}

QString UnlabelledVolumeName(const QString& rootPath, const QString& device)
{
    // Never empty and never "/": a disk named "/ 003" would read as the " / " that separates
    // catalog, disk and folder in a record's path.
    const auto lastComponent = [](const QString& path) {
        return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty)
            .section(QLatin1Char('\\'), -1, -1, QString::SectionSkipEmpty);
    };
    // The '/' split runs before the '\\' split. "/media/usb" gives "usb"; "/" gives "", so the
    // device "/dev/sda2" gives "sda2"; "C:/" gives "C:", which ends in ':' and also falls to the
    // device.
    QString name = lastComponent(rootPath);
    if (name.isEmpty() || name.endsWith(QLatin1Char(':')))
        name = lastComponent(device);
    return name.isEmpty() ? QStringLiteral("root") : name;
}

QString VolumeLabelOfPath(const QString& path)
{
    const QStorageInfo volume(path);
    // A path on no volume gives an empty text rather than "root".
    if (!volume.isValid())
        return QString();
    return VolumeLabel(volume);
}
