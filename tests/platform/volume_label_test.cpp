// Volume labels of real file systems: images made in the test and loop-mounted (which needs root
// and a kernel that knows the file system; the case is skipped where mounting is refused).

#include "platform/volume_label.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX  // loop-mounted images, mkfs and mount are Linux matters
namespace {

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// An image of `fsType` labelled `label` (none when empty), mounted at <dir>/<mountName> for the
// object's life.
class CLoopMount {
public:
    CLoopMount(const QTemporaryDir& dir, const char* fsType, const QString& label, const QString& mountName)
        : m_mountPoint(dir.filePath(mountName))
    {
        const QString image = dir.filePath(QStringLiteral("image"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 * 1024 * 1024))
            return;
        file.close();
        QStringList mkfs;
        if (qstrcmp(fsType, "vfat") == 0)
            mkfs << (label.isEmpty() ? QStringList() : QStringList{"-n", label}) << image;
        else
            mkfs << "-q" << (label.isEmpty() ? QStringList() : QStringList{"-L", label}) << image;
        if (!Run(QStringLiteral("mkfs.%1").arg(QLatin1String(fsType)), mkfs) || !QDir().mkpath(m_mountPoint))
            return;
        m_bMounted = Run(QStringLiteral("mount"), {"-o", "loop", image, m_mountPoint});
    }
    ~CLoopMount()
    {
        if (m_bMounted)
            Run(QStringLiteral("umount"), {m_mountPoint});
    }
    bool IsMounted() const { return m_bMounted; }
    const QString& MountPoint() const { return m_mountPoint; }

private:
    QString m_mountPoint;
    bool m_bMounted = false;
};

}  // namespace

TEST(VolumeLabel, OfRealLoopMountedVolumes)
{
    const struct {
        const char* fsType;
        const char* label;
        const char* expected;  // the mount point's name stands in for a missing label
    } cases[] = {
        {"ext4", "Photos 2024", "Photos 2024"},
        {"ext4", "", "DISC-7"},
        {"vfat", "QTEST", "QTEST"},
    };
    int mounted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fsType) + " " + c.label);
        QTemporaryDir dir;
        CLoopMount mount(dir, c.fsType, QString::fromUtf8(c.label), QStringLiteral("DISC-7"));
        if (!mount.IsMounted())
            continue;  // not root, no loop devices, or no such file system in this kernel
        ++mounted;
        ASSERT_TRUE(QDir(mount.MountPoint()).mkpath(QStringLiteral("sub/deeper")));
        const QStorageInfo volume(mount.MountPoint());
        // Straight from the device, whatever udev provides.
        EXPECT_EQ(ReadDeviceLabel(QString::fromLocal8Bit(volume.device())), QString::fromUtf8(c.label));
        EXPECT_EQ(VolumeLabelOfPath(mount.MountPoint() + QStringLiteral("/sub/deeper")), QString::fromUtf8(c.expected));
    }
    if (mounted == 0)
        GTEST_SKIP() << "mounting a loop image is refused here";
}
#endif

TEST(VolumeLabel, RootAndNoVolume)
{
    EXPECT_EQ(VolumeLabel(QStorageInfo(QStringLiteral("/"))).isEmpty(), false);
    EXPECT_EQ(ReadDeviceLabel(QStringLiteral("/no/such/device")), QString());
    EXPECT_EQ(ReadDeviceLabel(QStringLiteral("tmpfs")), QString());
}

TEST(VolumeLabel, UnlabelledVolumesAreNamedWithoutASlash)
{
    const struct {
        const char* root;
        const char* device;
        const char* expected;
    } cases[] = {
        {"/media/usb", "/dev/sdb1", "usb"},
        {"/mnt/backup/", "/dev/sdc1", "backup"},
        {"/", "/dev/sda2", "sda2"},
        {"/", "/dev/mapper/vg-root", "vg-root"},
        {"/", "overlay", "overlay"},
        {"/", "", "root"},
        {"", "", "root"},
        {"C:\\", "\\\\?\\Volume{1234}\\", "Volume{1234}"},
    };
    for (const auto& c : cases) {
        const QString name = UnlabelledVolumeName(QString::fromUtf8(c.root), QString::fromUtf8(c.device));
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.root << " " << c.device;
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
    // The root file system's label, whatever it is, is never "/".
    EXPECT_NE(VolumeLabel(QStorageInfo(QStringLiteral("/"))), QStringLiteral("/"));
}
