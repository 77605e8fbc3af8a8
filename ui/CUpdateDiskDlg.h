#pragma once
// CUpdateDiskDlg: what an update of a disk would change, shown before anything changes.
//
// The summary ("12 added, 3 removed, 5 changed") above a Details list with one line per
// difference (hidden until "&Details" is pressed). OK applies the update, Cancel leaves the
// catalogs as they are; the dialog itself changes nothing. When the scan could not read
// everything the summary says so and OK is disabled: the disk would lose records. Turning
// "Include &hidden names" over ends the dialog with kRescan, for a scan the other way.

#include "model/disk_compare.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

class CUpdateDiskDlg final : public QDialog
{
    Q_OBJECT

  public:
    enum : int { kRescan = 2 };  // the result after the hidden-names box was turned over

    CUpdateDiskDlg(QWidget* parent, const QString& strDisk, const QString& strFolder,
                   const TDiskComparison& comparison, bool bHidden = false,
                   const QString& strScanErrors = QString());

    QLabel* m_staticSummary = nullptr;
    QPushButton* m_buttonDetails = nullptr;
    QListView* m_listDetails = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QCheckBox* m_checkHidden = nullptr;
    QLabel* m_staticErrors = nullptr;  // null when the scan read everything
};
