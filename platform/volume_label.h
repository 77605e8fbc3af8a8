#pragma once
// Labels of mounted volumes, as the disk-name placeholder "[L]" and the drive box show them.

#include <QString>

class QStorageInfo;

// The label stored in the file system on a block device ("/dev/sdb1"), read from the device
// itself; empty when the device cannot be read or has no label.
QString ReadDeviceLabel(const QString& device);

// The label of a mounted volume: the name udev's by-label links give it, else the label read
// from its device, else UnlabelledVolumeName.
QString VolumeLabel(const QStorageInfo& volume);

// The name of a volume without a label: the last component of its mount point ("/media/usb"
// gives "usb"); for the root, or any mount point without such a component, the device's name
// ("/dev/sda2" gives "sda2"); "root" when even that is empty. Never empty, never holds "/".
QString UnlabelledVolumeName(const QString& rootPath, const QString& device);

// The label of the volume that holds `path`; empty when the path is on no mounted volume.
QString VolumeLabelOfPath(const QString& path);
