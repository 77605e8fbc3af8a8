/*
 * Checks the eject path from mount table to device. ParseMountInfoLine turns one kernel mountinfo
 * line into a CMountEntry. ChooseEjectDevice picks the device to eject for a path, if any, from
 * those entries and a probe that names each device's kind. ProbeBlockDevice reads that kind from a
 * sysfs tree under a given root. UnmountThenEject runs the unmount, pause and eject steps through
 * callables. SampleMounts and FakeProbe give ChooseEjectDevice a fixed table, the sysfs test
 * builds its tree in a temporary folder, and the unmount test counts calls instead of touching
 * disks.
 */
#include "platform/eject.h"
#include "platform/mount_table.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// A mount table as the kernel writes it: a fixed system disk, a USB stick and a CD whose labels
// hold spaces and a backslash, a fixed disk mounted inside the stick's folder, a disc mounted
// twice on one point, and file systems without a device node.
const char* const kMountInfo[] = {
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro",
    "23 22 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw",
    "25 22 0:21 / /tmp rw,nosuid,nodev shared:13 - tmpfs tmpfs rw,size=8G",
    "101 22 8:17 / /media/user/USB\\040STICK rw,nosuid,nodev,relatime shared:60 - vfat /dev/sdb1 "
    "rw,uid=1000,fmask=0022",
    "102 101 8:4 / /media/user/USB\\040STICK/inner rw,relatime shared:61 - ext4 /dev/sda4 rw",
    "110 22 11:0 / /media/user/CD\\040\\134ROM rw,nosuid,nodev,relatime shared:62 - iso9660 /dev/sr0 ro",
    "111 22 8:33 / /media/user/Stacked rw shared:63 - vfat /dev/sda5 rw",
    "112 111 11:1 / /media/user/Stacked ro shared:64 - udf /dev/sr1 ro",
    "120 22 0:45 / /mnt/net rw,relatime shared:70 - nfs4 server:/export rw,vers=4.2",
    "130 22 7:0 / /mnt/loop ro,relatime - squashfs /dev/loop0 ro",
    "140 22 0:50 / /mnt/odd rw master:1 shared:3 - fuseblk /dev/sdz1 rw,user_id=0",
};

// Parses the lines in their given order, so the later Stacked mount stays later in the result. It
// uses EXPECT_TRUE because gtest's ASSERT macros work only in functions returning void; a line
// that fails is reported and its entry is still pushed.
std::vector<CMountEntry> SampleMounts()
{
    std::vector<CMountEntry> mounts;
    for (const char* line : kMountInfo) {
        CMountEntry entry;
        EXPECT_TRUE(ParseMountInfoLine(line, entry)) << line;
        mounts.push_back(entry);
    }
    return mounts;
}

// Maps device paths to kinds from a fixed table. Any other source, such as /dev/sdz1, tmpfs or
// server:/export, gives DEVICE_UNKNOWN, which is why /mnt/odd/x has nothing to eject. /dev/loop0
// is fixed, so the squashfs mount is refused.
CDeviceKind FakeProbe(const std::string& device)
{
    static const std::map<std::string, CDeviceKind> kinds = {
        {"/dev/sda2", DEVICE_FIXED},     {"/dev/sda3", DEVICE_FIXED},   {"/dev/sda4", DEVICE_FIXED},
        {"/dev/sda5", DEVICE_FIXED},     {"/dev/sdb1", DEVICE_REMOVABLE}, {"/dev/sr0", DEVICE_OPTICAL},
        {"/dev/sr1", DEVICE_OPTICAL},    {"/dev/loop0", DEVICE_FIXED},
    };
    const auto it = kinds.find(device);
    return it == kinds.end() ? DEVICE_UNKNOWN : it->second;
}

}  // namespace

// The mount point is the fifth field, and the type and source are the two fields after the lone
// '-', whatever number of optional fields (none, one or two here) comes first. Three-digit octal
// escapes are decoded in both the mount point and the source, so \0401 in the source gives a space
// and then 1, while a \04 cut short at the field's end stays as it is.
TEST(MountTable, ParsesMountInfoLines)
{
    const struct {
        const char* line;
        const char* mountPoint;
        const char* fsType;
        const char* device;
    } cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n", "/mnt2", "ext3",
         "/dev/root"},
        // No optional fields, then two.
        {"130 22 7:0 / /mnt/loop ro,relatime - squashfs /dev/loop0 ro", "/mnt/loop", "squashfs",
         "/dev/loop0"},
        {"140 22 0:50 / /mnt/odd rw master:1 shared:3 - fuseblk /dev/sdz1 rw", "/mnt/odd", "fuseblk",
         "/dev/sdz1"},
        // Escaped space, tab, newline and backslash; UTF-8 bytes pass as they are; a backslash
        // that starts no octal escape stays.
        {"9 1 8:1 / /media/a\\040b\\011c\\012d\\134e rw - vfat /dev/sdb1 rw", "/media/a b\tc\nd\\e", "vfat",
         "/dev/sdb1"},
        {"9 1 8:1 / /media/\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\\04 rw - vfat /dev/sdb\\0401 rw",
         "/media/\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\\04", "vfat", "/dev/sdb 1"},
    };
    for (const auto& c : cases) {
        CMountEntry entry;
        ASSERT_TRUE(ParseMountInfoLine(c.line, entry)) << c.line;
        EXPECT_EQ(entry.mountPoint, c.mountPoint) << c.line;
        EXPECT_EQ(entry.fsType, c.fsType) << c.line;
        EXPECT_EQ(entry.device, c.device) << c.line;
    }

    // Each must be refused: an empty line, no '-' separator, no source after the type, a field
    // missing before the mount point, and a mount point not starting with '/'.
    const char* const malformed[] = {
        "",
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 ext3 /dev/root rw",  // no separator
        "36 35 98:0 /mnt1 /mnt2 rw - ext3",                               // no source
        "36 35 /mnt1 /mnt2 rw - ext3 /dev/root rw",                       // field missing before it
        "36 35 98:0 / relative rw - ext3 /dev/root rw",
    };
    for (const char* line : malformed) {
        CMountEntry entry;
        EXPECT_FALSE(ParseMountInfoLine(line, entry)) << line;
    }
}

// Reads the live table of the test process, so only general properties are checked: every mount
// point is absolute and one of them is the root.
TEST(MountTable, ReadsThisProcessTable)
{
    const std::vector<CMountEntry> mounts = ReadMountTable();
    ASSERT_FALSE(mounts.empty());
    bool hasRoot = false;
    for (const CMountEntry& mount : mounts) {
        EXPECT_EQ(mount.mountPoint.front(), '/');
        hasRoot = hasRoot || mount.mountPoint == "/";
    }
    EXPECT_TRUE(hasRoot);
}

// The decoded mount points are matched after '.', '..' and doubled or trailing slashes are
// resolved, and only whole components match, so USB STICKY is not under USB STICK. The longest
// matching mount decides: inner, a fixed disk, hides the stick beneath it, while innermost is only
// a name on the stick. Only removable or optical kinds yield a device; /media/.. resolves to the
// root, and empty or relative paths yield nothing.
TEST(ChooseEjectDevice, OnlyRemovableAndOpticalMediaHoldingThePath)
{
    const std::vector<CMountEntry> mounts = SampleMounts();
    const struct {
        const char* path;
        const char* device;  // nullptr: nothing to eject
    } cases[] = {
        {"/media/user/USB STICK", "/dev/sdb1"},
        {"/media/user/USB STICK/photos/2008/", "/dev/sdb1"},
        {"/media/user/CD \\ROM", "/dev/sr0"},
        {"//media/./user/../user/CD \\ROM/", "/dev/sr0"},
        // The mount nested inside the stick holds its own paths.
        {"/media/user/USB STICK/inner", nullptr},
        {"/media/user/USB STICK/inner/deep", nullptr},
        {"/media/user/USB STICK/innermost", "/dev/sdb1"},
        // A name that only begins like a mount point is on the root file system.
        {"/media/user/USB STICKY", nullptr},
        // Of two mounts on one point the later one is seen.
        {"/media/user/Stacked/x", "/dev/sr1"},
        {"/home/user", nullptr},
        {"/mnt/loop", nullptr},
        {"/mnt/net/share", nullptr},
        {"/tmp", nullptr},
        {"/mnt/odd/x", nullptr},
        {"/nowhere/at/all", nullptr},
        {"/", nullptr},
        {"/media/..", nullptr},
        {"", nullptr},
        {"media/user/USB STICK", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> device = ChooseEjectDevice(c.path, mounts, FakeProbe);
        if (c.device)
            EXPECT_EQ(device, std::optional<std::string>(c.device)) << c.path;
        else
            EXPECT_FALSE(device) << c.path << " gave " << device.value_or("");
    }
}

// The probe here answers removable for every device, yet the root mount is still refused, and so
// are mounts whose source is no device path. /etc falls under the root mount and is refused the
// same way.
TEST(ChooseEjectDevice, NeverTheSystemRootOrANodelessFileSystem)
{
    // A system started from a stick, and pseudo file systems a careless probe calls removable.
    const std::vector<CMountEntry> mounts = {
        {"/", "/dev/sdb2", "ext4"},
        {"/run/user/1000", "tmpfs", "tmpfs"},
        {"/mnt/share", "//server/share", "cifs"},
    };
    const auto removable = [](const std::string&) { return DEVICE_REMOVABLE; };
    for (const char* path : {"/", "/etc", "/run/user/1000/x", "/mnt/share"})
        EXPECT_FALSE(ChooseEjectDevice(path, mounts, removable)) << path;
}

// Each link in class/block points two folders up into devices/, as in the real sysfs. A partition
// takes its disk's kind, so sdb1 is removable although its own removable file says 0. sr0 is
// optical although removable says 1, and sdc is optical from device/type 5. sdd has no attribute
// files and nvme0n1 has no link, so both are unknown.
TEST(ProbeBlockDevice, ReadsKindsFromSysfs)
{
    // A small sysfs: devices under devices/, links to them under class/block/, partitions inside
    // their disks' folders.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    namespace fs = std::filesystem;
    const fs::path sys = root.path().toStdString();
    const auto write = [&sys](const std::string& file, const std::string& text) {
        fs::create_directories((sys / file).parent_path());
        std::ofstream(sys / file) << text << '\n';
    };
    const auto device = [&sys](const std::string& name, const std::string& folder) {
        fs::create_directories(sys / "class" / "block");
        fs::create_directory_symlink(fs::path("../..") / folder, sys / "class" / "block" / name);
    };
    write("devices/pci0/ata1/block/sda/removable", "0");
    write("devices/pci0/ata1/block/sda/dev", "8:0");
    write("devices/pci0/ata1/block/sda/device/type", "0");
    write("devices/pci0/ata1/block/sda/sda2/partition", "2");
    write("devices/pci0/ata1/block/sda/sda2/dev", "8:2");
    write("devices/pci0/usb1/block/sdb/removable", "1");
    write("devices/pci0/usb1/block/sdb/dev", "8:16");
    write("devices/pci0/usb1/block/sdb/sdb1/partition", "1");
    write("devices/pci0/usb1/block/sdb/sdb1/removable", "0");
    write("devices/pci0/ata2/block/sr0/removable", "1");
    write("devices/pci0/ata2/block/sr0/dev", "11:0");
    write("devices/pci0/ata3/block/sdc/removable", "0");
    write("devices/pci0/ata3/block/sdc/device/type", "5");
    write("devices/virtual/block/loop0/removable", "0");
    write("devices/virtual/block/loop0/dev", "7:0");
    // sdd gets a folder and a link but no removable, dev or type file.
    fs::create_directories(sys / "devices/pci0/ata4/block/sdd");
    device("sda", "devices/pci0/ata1/block/sda");
    device("sda2", "devices/pci0/ata1/block/sda/sda2");
    device("sdb", "devices/pci0/usb1/block/sdb");
    device("sdb1", "devices/pci0/usb1/block/sdb/sdb1");
    device("sr0", "devices/pci0/ata2/block/sr0");
    device("sdc", "devices/pci0/ata3/block/sdc");
    device("loop0", "devices/virtual/block/loop0");
    device("sdd", "devices/pci0/ata4/block/sdd");

    const struct {
        const char* name;
        CDeviceKind kind;
    } cases[] = {
        {"sda", DEVICE_FIXED},      {"sda2", DEVICE_FIXED},    {"sdb", DEVICE_REMOVABLE},
        {"sdb1", DEVICE_REMOVABLE}, {"sr0", DEVICE_OPTICAL},   {"sdc", DEVICE_OPTICAL},
        {"loop0", DEVICE_FIXED},    {"sdd", DEVICE_UNKNOWN},   {"nvme0n1", DEVICE_UNKNOWN},
        {"", DEVICE_UNKNOWN},       {"..", DEVICE_UNKNOWN},    {"../block/sdb", DEVICE_UNKNOWN},
    };
    // A name counts only as a plain entry of class/block: ../block/sdb would lead to the real sdb
    // link, yet it must give DEVICE_UNKNOWN, as must an empty name and '..'.
    for (const auto& c : cases)
        EXPECT_EQ(ProbeBlockDevice(c.name, sys.string()), c.kind) << c.name;
}

// BUSY pauses through the third callable and tries again, up to EJECT_UNMOUNT_TRIES calls. DONE or
// NOT_MOUNTED leads to exactly one eject, and FAILED stops at once. With {BUSY, BUSY, DONE} that
// is three unmounts, two pauses and one eject; with {BUSY, FAILED} it is two unmounts, one pause
// and no eject.
TEST(UnmountThenEject, RetriesOnlyABusyFileSystemAndEjectsOnlyWhenFree)
{
    const struct {
        std::vector<CUnmountResult> answers;  // the last one repeats
        int unmountCalls;
        bool ejected;
    } cases[] = {
        {{UNMOUNT_DONE}, 1, true},
        {{UNMOUNT_NOT_MOUNTED}, 1, true},
        {{UNMOUNT_BUSY, UNMOUNT_BUSY, UNMOUNT_DONE}, 3, true},
        {{UNMOUNT_BUSY}, EJECT_UNMOUNT_TRIES, false},
        {{UNMOUNT_BUSY, UNMOUNT_FAILED}, 2, false},
        {{UNMOUNT_FAILED}, 1, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        int unmounts = 0;
        int ejects = 0;
        int pauses = 0;
        const bool result = UnmountThenEject(
            [&] {
                // The post-increment counts this call and picks its answer; the min clamp repeats
                // the last answer, so {BUSY} stays busy on every try.
                const std::size_t index = std::min<std::size_t>(unmounts++, c.answers.size() - 1);
                return c.answers[index];
            },
            [&] {
                // Checked at eject time: no pause follows the unmount that succeeded.
                EXPECT_EQ(pauses, unmounts - 1) << "case " << i;
                ++ejects;
                return true;
            },
            [&] { ++pauses; });
        EXPECT_EQ(unmounts, c.unmountCalls) << "case " << i;
        EXPECT_EQ(pauses, c.unmountCalls - 1) << "case " << i;  // between tries, not after the last
        EXPECT_EQ(ejects, c.ejected ? 1 : 0) << "case " << i;
        EXPECT_EQ(result, c.ejected) << "case " << i;
    }
}
