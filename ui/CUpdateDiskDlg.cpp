/*
 * Builds the whole dialog in the constructor from a finished disk comparison; the dialog only
 * shows and reports. exec ends with Accepted on OK, Rejected on Cancel, or kRescan as soon as the
 * hidden-names box is toggled, and the box's new state stays readable through m_checkHidden. A
 * non-empty strScanErrors adds an error label and disables OK.
 */
#include "ui/CUpdateDiskDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

CUpdateDiskDlg::CUpdateDiskDlg(QWidget* parent, const QString& strDisk, const QString& strFolder,
                               const TDiskComparison& comparison, bool bHidden, const QString& strScanErrors)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update Disk"));
    setModal(true);
    setSizeGripEnabled(true);

    // Plain text, so names holding '<' or '&' show as they are.
    auto* heading = new QLabel(QStringLiteral("Disk \"%1\" compared with %2:").arg(strDisk, strFolder), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    m_staticSummary = new QLabel(FormatComparisonSummary(comparison), this);
    m_staticSummary->setTextFormat(Qt::PlainText);
    QFont bold = m_staticSummary->font();
    bold.setBold(true);
    m_staticSummary->setFont(bold);

    QStringList lines;
    lines.reserve(static_cast<qsizetype>(comparison.differences.size()));
    for (const TDiskDifference& difference : comparison.differences)
        lines << FormatDifference(difference);
    m_listDetails = new QListView(this);
    // The model is parented to the view and is destroyed with it.
    m_listDetails->setModel(new QStringListModel(lines, m_listDetails));
    m_listDetails->setUniformItemSizes(true); // rows are not measured one by one
    m_listDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listDetails->setVisible(false);

    m_buttonDetails = new QPushButton(QStringLiteral("&Details"), this);
    m_buttonDetails->setCheckable(true);
    // With no differences there is no list to show.
    m_buttonDetails->setEnabled(!lines.isEmpty());
    // Without auto-default, Enter triggers OK rather than a focused Details button.
    m_buttonDetails->setAutoDefault(false);
    connect(m_buttonDetails, &QPushButton::toggled, this, [this](bool bShown) {
        m_listDetails->setVisible(bShown);
        // The dialog grows when the list appears and shrinks again when it is hidden.
        adjustSize();
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonOk = buttons->button(QDialogButtonBox::Ok);
    m_buttonOk->setToolTip(QStringLiteral("Replace the disk's contents with what was found"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_checkHidden = new QCheckBox(QStringLiteral("Include &hidden names (beginning with \".\")"), this);
    m_checkHidden->setChecked(bHidden);
    // Either direction of the toggle ends the dialog with kRescan at once.
    connect(m_checkHidden, &QCheckBox::toggled, this, [this] { done(kRescan); });
    if (!strScanErrors.isEmpty()) {
        m_staticErrors = new QLabel(QStringLiteral("Error while searching for files! %1. The disk cannot be "
                                                   "updated from this scan: it would lose records.")
                                        .arg(strScanErrors),
                                    this);
        m_staticErrors->setTextFormat(Qt::PlainText);
        m_staticErrors->setWordWrap(true);
        // With OK disabled, only Cancel, closing the window or the hidden-names box can end the
        // dialog.
        m_buttonOk->setEnabled(false);
        m_buttonOk->setToolTip(QString());
    }

    auto* summaryRow = new QHBoxLayout;
    summaryRow->addWidget(m_staticSummary, 1);
    summaryRow->addWidget(m_buttonDetails);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(summaryRow);
    if (m_staticErrors)
        layout->addWidget(m_staticErrors);
    // With a stretch of 1, the list takes the dialog's extra height when it is shown.
    layout->addWidget(m_listDetails, 1);
    layout->addWidget(m_checkHidden);
    layout->addWidget(buttons);

    const int charWidth = fontMetrics().averageCharWidth();
    // Sizes are counted in the font's characters. With an average width of 7 pixels, the list
    // needs at least 630 pixels and the dialog 350.
    m_listDetails->setMinimumSize(90 * charWidth, 15 * fontMetrics().height());
    setMinimumWidth(50 * charWidth);
}
