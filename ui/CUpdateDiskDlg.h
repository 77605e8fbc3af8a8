#pragma once
// CUpdateDiskDlg: what an update of a disk would change, shown before anything changes.
//
// The summary ("12 added, 3 removed, 5 changed") above a Details list with one line per
// difference (hidden until "&Details" is pressed). OK applies the update, Cancel leaves the
// catalogs as they are; the dialog itself changes nothing.

#include "model/disk_compare.h"

#include <QDialog>

class QLabel;
class QListView;
class QPushButton;

class CUpdateDiskDlg final : public QDialog
{
    Q_OBJECT

  public:
    CUpdateDiskDlg(QWidget* parent, const QString& strDisk, const QString& strFolder,
                   const TDiskComparison& comparison);

    QLabel* m_staticSummary = nullptr;
    QPushButton* m_buttonDetails = nullptr;
    QListView* m_listDetails = nullptr;
    QPushButton* m_buttonOk = nullptr;
};
