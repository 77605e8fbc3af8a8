#pragma once
// CDriveBox: the drive box of the "Disk Image" panel, which follows the media.
//
// Each entry reads "LABEL (mount point)" and carries its mount point as data; the closed box
// shows the label only, and the drop-down is as wide as the longest entry. The mounted volumes
// are read again each time the drop-down opens and soon after the system reports a volume that
// came or went: UDisks2 on the system bus on Linux, WM_DEVICECHANGE on Windows. A re-read keeps
// the current entry while its volume is still mounted.

#include "ui/DriveList.h"

#include <QComboBox>
#include <QTimer>

#include <functional>
#include <memory>

class CDriveBox final : public QComboBox
{
    Q_OBJECT

  public:
    explicit CDriveBox(QWidget* parent = nullptr);
    ~CDriveBox() override;

    // Fills the box from `drives` (the mounted volumes when not given) as described above.
    void Refresh();
    void Refresh(const QList<CDriveEntry>& drives);
    // The mount point of entry `index` (its text when it has none); empty for no entry.
    QString RootAt(int index) const;

    // Where the volumes come from; ListDrives unless a test sets another.
    std::function<QList<CDriveEntry>()> m_pfnListDrives = ListDrives;

    void showPopup() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private Q_SLOTS:
    // A device or mount changed: re-read shortly, once the change has settled.
    void OnMediaChanged();

  private:
    QTimer m_refreshTimer;
#ifdef Q_OS_WIN
    class CDeviceChangeFilter;
    std::unique_ptr<CDeviceChangeFilter> m_pDeviceFilter;  // WM_DEVICECHANGE of volumes
#endif
};
