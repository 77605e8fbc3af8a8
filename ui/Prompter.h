#pragma once
// IPrompter: every question, message and file dialog the main window shows goes through this
// interface, so that tests can answer them without real modal boxes.
//
// Message boxes take the classic type word (buttons | icon) and answer with the classic result
// codes, which the window's logic tests against.

#include <QString>
#include <QStringList>

class QWidget;

// Buttons of a message box (low nibble of the type).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
};
// Icon of a message box.
enum : unsigned {
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
// Answers of a message box.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

class IPrompter
{
  public:
    virtual ~IPrompter() = default;

    // A message box owned by `owner` with exactly this text and caption. Returns IDOK, IDCANCEL,
    // IDYES or IDNO.
    virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) = 0;

    // An open dialog that lets the user pick one or more existing files. `filter` is in Qt's
    // form ("XML Files (*.xml);;All Files (*)"). Returns the full paths in the order the dialog
    // gives them; empty when cancelled.
    virtual QStringList GetOpenFileNames(QWidget* owner, const QString& caption, const QString& filter,
                                         const QString& defaultSuffix) = 0;

    // A save dialog that asks before overwriting, offering `fileName` (may be empty). Returns the
    // chosen path with `defaultSuffix` added when the typed name had no suffix; empty when
    // cancelled.
    virtual QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& filter,
                                    const QString& defaultSuffix, const QString& fileName) = 0;

    // A folder browser titled `title` that opens at `startFolder`. Returns the chosen folder;
    // empty when cancelled.
    virtual QString GetExistingDirectory(QWidget* owner, const QString& title,
                                         const QString& startFolder) = 0;
};

// The real boxes and dialogs (QMessageBox, QFileDialog).
class CQtPrompter final : public IPrompter
{
  public:
    int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) override;
    QStringList GetOpenFileNames(QWidget* owner, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix) override;
    QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& filter,
                            const QString& defaultSuffix, const QString& fileName) override;
    QString GetExistingDirectory(QWidget* owner, const QString& title, const QString& startFolder) override;

    // The process-wide instance that dialogs use unless they are given another prompter.
    static CQtPrompter& Instance();
};

// The settings key of the folder the file dialogs for one kind of file open in (where the last
// one was chosen): the kind is the label of the filter's first entry, so that each export keeps
// its own folder while Load and Save As share the catalog files' one.
QString DialogFolderKey(const QString& filter, const QString& suffix);
