#pragma once
// The mount table and block devices of a Linux system, and the choice of the device that may be
// ejected after a path was scanned. Plain C++ (paths as UTF-8 std::string); the device kinds come
// through a probe so that the choice can be checked on a made-up table.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One mounted file system.
struct CMountEntry {
    std::string mountPoint;  // absolute, escapes decoded
    std::string device;      // mount source: "/dev/sdb1", "tmpfs", "server:/export", ...
    std::string fsType;      // "vfat", "iso9660", "fuseblk", ...
};

enum CDeviceKind {
    DEVICE_UNKNOWN,    // no such block device, or nothing known about it
    DEVICE_FIXED,      // a disk that stays in the machine (also loop, device-mapper, RAID)
    DEVICE_REMOVABLE,  // removable medium, or a partition of one
    DEVICE_OPTICAL,    // CD, DVD or BD drive
};

// Decodes the octal escapes the kernel writes into mount table fields ("\040" for a space,
// "\011", "\012", "\134"); any other backslash is kept as it is.
std::string UnescapeMountField(std::string_view field);

// One line of /proc/<pid>/mountinfo:
//   "36 35 98:0 /root /mount/point rw,noatime shared:1 - ext4 /dev/sda2 rw,errors=continue"
// with any number of optional fields before the "-". False for a line that does not have that
// shape (out is then unspecified).
bool ParseMountInfoLine(std::string_view line, CMountEntry& out);

// The mount table of this process in mount order (later entries cover earlier ones on the same
// mount point); empty when it cannot be read.
std::vector<CMountEntry> ReadMountTable();

// The kernel name of a block device node ("/dev/disk/by-label/X" gives "sdb1"): symbolic links
// are resolved when the node exists, then the last path component is taken.
std::string ResolveDeviceName(const std::string& device);

// The kind of the device node a mount lists ("/dev/sdb1").
using CDeviceProbe = std::function<CDeviceKind(const std::string& device)>;

// What sysfs says about the block device with the given kernel name ("sdb1", "sr0"). A partition
// counts as its disk. sysRoot is "/sys" except in tests.
CDeviceKind ProbeBlockDevice(const std::string& name, const std::string& sysRoot = "/sys");

// The device to eject after scanning `path`, or none. The path is taken lexically (callers resolve
// symbolic links first); it must be absolute. The file system that holds it is the mount with the
// longest mount point that contains it (the later one of stacked mounts). Only a file system on a
// "/dev/" node whose probe says removable or optical qualifies; the system root "/" never does.
// The result is the mount's device as listed in the table.
std::optional<std::string> ChooseEjectDevice(const std::string& path, const std::vector<CMountEntry>& mounts,
                                             const CDeviceProbe& probe);
