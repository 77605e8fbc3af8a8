/*
 * CQtPrompter shows Qt dialogs behind classic message-box flags and result codes. MessageBox reads
 * the icon from type's 0xF0 bits and the buttons from its 0xF bits, and answers IDOK, IDYES, IDNO
 * or IDCANCEL. The file dialogs start in the folder last used for the same kind of file, and they
 * remember the chosen file's folder under a settings key made by DialogFolderKey. Instance hands
 * out one shared prompter.
 */
#include "ui/Prompter.h"

#include "ui/Settings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

int CQtPrompter::MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // The first button is the default one, as in the classic boxes.
    switch (type & 0xFu) {
    // Each Escape button is the set's cancel choice: Cancel, else No, else OK.
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // clickedButton is null when the box closed without a button, and that case falls to the
    // default branch.
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    // For example, an MB_YESNOCANCEL box closed that way gives IDCANCEL, and an MB_OK box gives
    // IDOK.
    default:
        // Closed without a button: the classic boxes answer with their cancel choice.
        return (type & 0xFu) == MB_YESNO ? IDNO : ((type & 0xFu) == MB_OK ? IDOK : IDCANCEL);
    }
}

namespace
{

QString LastDialogFolder(const QString& filter, const QString& suffix)
{
    return CSettings::DialogFolder(DialogFolderKey(filter, suffix));
}
void RememberDialogFolder(const QString& filter, const QString& suffix, const QString& chosenFile)
{
    // The file's absolute folder is stored, not the file itself: choosing /home/u/a.csv stores
    // /home/u.
    CSettings::SetDialogFolder(DialogFolderKey(filter, suffix), QFileInfo(chosenFile).absolutePath());
}

} // namespace

QString DialogFolderKey(const QString& filter, const QString& suffix)
{
    // The kind of file is the first entry's label: "CSV Files (semicolon-separated) (*.csv)" and
    // "Browsable HTML Files (*.html)" give "csv-files" and "browsable-html-files".
    QString kind = filter.section(QStringLiteral(";;"), 0, 0).section(QStringLiteral(" ("), 0, 0).trimmed().toLower();
    kind.replace(QLatin1Char(' '), QLatin1Char('-'));
    // A filter with no label, such as an empty one, falls back to the suffix. "xml" gives
    // "dialogs/folder-xml", and with neither the key is "dialogs/folder-any".
    if (kind.isEmpty())
        kind = suffix.isEmpty() ? QStringLiteral("any") : suffix;
    return QStringLiteral("dialogs/folder-") + kind;
}

QStringList CQtPrompter::GetOpenFileNames(QWidget* owner, const QString& caption, const QString& filter,
                                          const QString& defaultSuffix)
{
    QFileDialog dialog(owner, caption, LastDialogFolder(filter, defaultSuffix), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancelling returns an empty list and keeps the remembered folder.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // When several files are chosen, only the folder of the first is remembered.
    if (!files.isEmpty())
        RememberDialogFolder(filter, defaultSuffix, files.first());
    return files;
}

QString CQtPrompter::GetSaveFileName(QWidget* owner, const QString& caption, const QString& filter,
                                     const QString& defaultSuffix, const QString& fileName)
{
    QFileDialog dialog(owner, caption, LastDialogFolder(filter, defaultSuffix), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // If the dialog is accepted with no file selected, the result is an empty string and no folder
    // is remembered.
    if (files.isEmpty())
        return QString();
    RememberDialogFolder(filter, defaultSuffix, files.first());
    return files.first();
}

QString CQtPrompter::GetExistingDirectory(QWidget* owner, const QString& title, const QString& startFolder)
{
    // Unlike the file dialogs, this one starts at startFolder and remembers nothing.
    return QFileDialog::getExistingDirectory(owner, title, startFolder);
}

CQtPrompter& CQtPrompter::Instance()
{
    // The instance is created on first use; C++ runs that initialisation once, even with several
    // threads.
    static CQtPrompter instance;
    return instance;
}
