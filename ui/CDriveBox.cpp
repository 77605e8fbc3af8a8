#include "ui/CDriveBox.h"

#include <QAbstractItemView>
#ifndef Q_OS_WIN
#include <QDBusConnection>
#endif
#include <QStyleOptionComboBox>
#include <QStylePainter>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <dbt.h>

// Windows sends WM_DEVICECHANGE to every top-level window when a volume arrives or leaves (a
// stick plugged in or pulled, a disc inserted or taken out, a network drive mapped). The
// application's native event filter sees it, whichever window it was sent to.
class CDriveBox::CDeviceChangeFilter final : public QAbstractNativeEventFilter
{
  public:
    explicit CDeviceChangeFilter(CDriveBox* box) : m_box(box)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~CDeviceChangeFilter() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_DEVICECHANGE ||
            (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE) || msg->lParam == 0)
            return false;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
        if (header->dbch_devicetype == DBT_DEVTYP_VOLUME)
            m_box->OnMediaChanged();
        return false;  // the message goes on to its window as before
    }

  private:
    CDriveBox* m_box;
};
#endif

namespace
{

constexpr int kLabelRole = Qt::UserRole + 1;
constexpr int kRefreshDelayMs = 300;

const char kUDisksService[] = "org.freedesktop.UDisks2";

} // namespace

QStringList ListDriveRoots()
{
    QStringList roots;
    for (const CDriveEntry& drive : ListDrives())
        roots.append(drive.root);
    return roots;
}

QString DriveEntryText(const CDriveEntry& drive)
{
    return QStringLiteral("%1 (%2)").arg(drive.label, drive.root);
}

int ChooseDriveSelection(const QList<CDriveEntry>& mounted, const QString& currentRoot)
{
    const QString systemRoot = SystemDriveRoot();
    int system = -1;
    for (int i = 0; i < mounted.size(); ++i) {
        if (!currentRoot.isEmpty() && mounted.at(i).root == currentRoot)
            return i;
        if (system < 0 && mounted.at(i).root == systemRoot)
            system = i;
    }
    if (system >= 0)
        return system;
    return mounted.isEmpty() ? -1 : 0;
}

CDriveBox::CDriveBox(QWidget* parent) : QComboBox(parent)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, qOverload<>(&CDriveBox::Refresh));

    // New and removed devices come through the object manager; mounts and unmounts change the
    // MountPoints property of a device's file system.
#ifdef Q_OS_WIN
    if (QCoreApplication::instance())
        m_pDeviceFilter = std::make_unique<CDeviceChangeFilter>(this);
#else
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        const QString service = QString::fromLatin1(kUDisksService);
        const QString manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
        bus.connect(service, QStringLiteral("/org/freedesktop/UDisks2"), manager, QStringLiteral("InterfacesAdded"),
                    this, SLOT(OnMediaChanged()));
        bus.connect(service, QStringLiteral("/org/freedesktop/UDisks2"), manager,
                    QStringLiteral("InterfacesRemoved"), this, SLOT(OnMediaChanged()));
        bus.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(OnMediaChanged()));
    }
#endif
}

CDriveBox::~CDriveBox() = default;

void CDriveBox::OnMediaChanged()
{
    m_refreshTimer.start();
}

void CDriveBox::Refresh()
{
    Refresh(m_pfnListDrives());
}

void CDriveBox::Refresh(const QList<CDriveEntry>& drives)
{
    QList<CDriveEntry> shown;
    for (int i = 0; i < count(); ++i)
        shown.append(CDriveEntry{itemData(i, kLabelRole).toString(), RootAt(i)});
    const int selected = ChooseDriveSelection(drives, RootAt(currentIndex()));
    if (shown != drives) {
        // The box changes under the user's eyes only; the path edit stays as it is.
        const QSignalBlocker blocker(this);
        clear();
        int widest = 0;
        for (const CDriveEntry& drive : drives) {
            const QString text = DriveEntryText(drive);
            addItem(text, drive.root);
            setItemData(count() - 1, drive.label, kLabelRole);
            setItemData(count() - 1, text, Qt::ToolTipRole);
            widest = qMax(widest, fontMetrics().horizontalAdvance(text));
        }
        // Room for the longest entry whole, with the list's margins and a scroll bar.
        view()->setMinimumWidth(widest + 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                                style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8);
    }
    if (selected != currentIndex()) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(selected);
    }
    setToolTip(currentIndex() >= 0 ? itemText(currentIndex()) : QString());
    update();
}

QString CDriveBox::RootAt(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    const QVariant root = itemData(index);
    return root.isValid() ? root.toString() : itemText(index);
}

void CDriveBox::showPopup()
{
    Refresh();
    QComboBox::showPopup();
}

void CDriveBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints itself, with the label in place of the whole entry.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QVariant label = itemData(currentIndex(), kLabelRole);
    if (label.isValid())
        option.currentText = label.toString();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
