// Media eject on Linux: the scanned path's mount and block device decide whether there is a medium
// to eject; the work is done by UDisks2 on the system bus (unmount the file system, then eject the
// drive), which also applies the system's policy on who may do it.

#include "platform/eject.h"
#include "platform/mount_table.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Plain constants: the detached thread may still use them while the program exits.
constexpr QLatin1String kUDisksService("org.freedesktop.UDisks2");
constexpr QLatin1String kManagerObject("/org/freedesktop/UDisks2/Manager");
constexpr QLatin1String kManagerInterface("org.freedesktop.UDisks2.Manager");
constexpr QLatin1String kBlockObjectPrefix("/org/freedesktop/UDisks2/block_devices/");
constexpr QLatin1String kBlockInterface("org.freedesktop.UDisks2.Block");
constexpr QLatin1String kFilesystemInterface("org.freedesktop.UDisks2.Filesystem");
constexpr QLatin1String kDriveInterface("org.freedesktop.UDisks2.Drive");
constexpr QLatin1String kPropertiesInterface("org.freedesktop.DBus.Properties");

// Unmounting flushes what is still cached for the medium and ejecting may spin a disc down:
// both can take longer than the bus's default of 25 seconds.
constexpr int kCallTimeoutMs = 120000;

std::atomic<unsigned> g_nextConnection{0};

// A private connection to the system bus, made, used and dropped on one thread. Blocking calls
// need no event loop on that thread; the shared default connection is left to the rest of the
// program.
class CSystemBusConnection
{
public:
    CSystemBusConnection()
        : m_name(QStringLiteral("quandrel-eject-%1").arg(g_nextConnection.fetch_add(1))),
          m_connection(QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name))
    {
    }
    ~CSystemBusConnection() { QDBusConnection::disconnectFromBus(m_name); }
    CSystemBusConnection(const CSystemBusConnection&) = delete;
    CSystemBusConnection& operator=(const CSystemBusConnection&) = delete;

    bool IsConnected() const { return m_connection.isConnected(); }

    QDBusMessage Call(const QString& object, const QString& interface, const QString& method,
                      const QVariantList& arguments) const
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString(kUDisksService), object, interface, method);
        message.setArguments(arguments);
        return m_connection.call(message, QDBus::Block, kCallTimeoutMs);
    }

private:
    QString m_name;
    QDBusConnection m_connection;
};

// An object path element as UDisks2 spells a kernel name: letters, digits and '_' kept, every
// other byte as "_xx" in hex.
QString EscapeObjectPathElement(const std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    QString escaped;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '_') {
            escaped += QLatin1Char(c);
        } else {
            escaped += QLatin1Char('_');
            escaped += QLatin1Char(kHex[byte >> 4]);
            escaped += QLatin1Char(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

// The UDisks2 block object of a device node; empty when UDisks2 does not know it.
QString FindBlockObject(const CSystemBusConnection& bus, const std::string& device)
{
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), QString::fromStdString(device));
    const QDBusMessage reply =
        bus.Call(QString(kManagerObject), QString(kManagerInterface), QStringLiteral("ResolveDevice"),
                 {spec, QVariantMap()});
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
        return objects.isEmpty() ? QString() : objects.first().path();
    }
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        return {};
    // Versions without ResolveDevice name block objects after the kernel name.
    const std::string name = ResolveDeviceName(device);
    return name.empty() ? QString() : QString(kBlockObjectPrefix) + EscapeObjectPathElement(name);
}

// The drive object that holds a block object; empty when there is none.
QString FindDriveObject(const CSystemBusConnection& bus, const QString& block)
{
    const QDBusMessage reply = bus.Call(block, QString(kPropertiesInterface), QStringLiteral("Get"),
                                        {QString(kBlockInterface), QStringLiteral("Drive")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    const QString drive = value.value<QDBusObjectPath>().path();
    return drive == QLatin1String("/") ? QString() : drive;
}

CUnmountResult UnmountFilesystem(const CSystemBusConnection& bus, const QString& block)
{
    const QDBusMessage reply =
        bus.Call(block, QString(kFilesystemInterface), QStringLiteral("Unmount"), {QVariantMap()});
    if (reply.type() == QDBusMessage::ReplyMessage)
        return UNMOUNT_DONE;
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy"))
        return UNMOUNT_BUSY;
    if (error == QLatin1String("org.freedesktop.UDisks2.Error.NotMounted"))
        return UNMOUNT_NOT_MOUNTED;
    // Older versions report a busy target as a general failure carrying umount's text.
    if (error == QLatin1String("org.freedesktop.UDisks2.Error.Failed") &&
        reply.errorMessage().contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return UNMOUNT_BUSY;
    return UNMOUNT_FAILED;
}

bool EjectDrive(const CSystemBusConnection& bus, const QString& drive)
{
    return bus.Call(drive, QString(kDriveInterface), QStringLiteral("Eject"), {QVariantMap()}).type() ==
           QDBusMessage::ReplyMessage;
}

}  // namespace

bool UnmountThenEject(const std::function<CUnmountResult()>& unmount, const std::function<bool()>& eject,
                      const std::function<void()>& pause)
{
    for (int attempt = 1;; ++attempt) {
        const CUnmountResult result = unmount();
        if (result == UNMOUNT_DONE || result == UNMOUNT_NOT_MOUNTED)
            return eject();
        if (result != UNMOUNT_BUSY || attempt == EJECT_UNMOUNT_TRIES)
            return false;
        pause();
    }
}

void EjectMedia(const std::string& path)
{
    // Mount points are canonical paths: compare the scanned path with symbolic links resolved.
    std::string realPath = path;
    if (!path.empty()) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                                   &std::free);
        if (resolved)
            realPath = resolved.get();
    }
    const std::optional<std::string> device =
        ChooseEjectDevice(realPath, ReadMountTable(),
                          [](const std::string& node) { return ProbeBlockDevice(ResolveDeviceName(node)); });
    if (!device)
        return;

    const CSystemBusConnection bus;
    if (!bus.IsConnected())
        return;
    const QString block = FindBlockObject(bus, *device);
    if (block.isEmpty())
        return;
    // Without a drive to eject, the file system is left mounted rather than half done.
    const QString drive = FindDriveObject(bus, block);
    if (drive.isEmpty())
        return;
    UnmountThenEject([&bus, &block] { return UnmountFilesystem(bus, block); },
                     [&bus, &drive] { return EjectDrive(bus, drive); },
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(EJECT_RETRY_DELAY_MS)); });
}
