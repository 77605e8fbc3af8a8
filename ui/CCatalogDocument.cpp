#include "ui/CCatalogDocument.h"

#include "model/catalog_file.h"
#include "platform/textformat.h"
#include "ui/Prompter.h"
#include "ui/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

const QString kProductName = QStringLiteral("Quandrel");

CDocQuestion Box(const QString& text, const QString& caption, unsigned type)
{
    return CDocQuestion{true, text, caption, type};
}

} // namespace

CFileStamp CFileStamp::Of(const QString& path)
{
    CFileStamp stamp;
#ifdef Q_OS_UNIX
    // The inode too: a save by rename replaces the file even within the same time stamp.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.m_nTime = static_cast<qint64>(status.st_mtim.tv_sec);
    stamp.m_nTimeFraction = static_cast<qint64>(status.st_mtim.tv_nsec);
    stamp.m_nSize = status.st_size;
    stamp.m_nFileId = static_cast<qint64>(status.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.m_nTime = info.lastModified().toMSecsSinceEpoch();
    stamp.m_nTimeFraction = 0;
    stamp.m_nSize = info.size();
    stamp.m_nFileId = 0;
#endif
    stamp.m_bValid = true;
    return stamp;
}

CCatalogDocument::CCatalogDocument(QObject* parent) : QObject(parent) {}

void CCatalogDocument::SetModified(bool bModified)
{
    if (bModified == m_bModified)
        return;
    m_bModified = bModified;
    Q_EMIT ModifiedChanged(bModified);
}

QString CCatalogDocument::Title() const
{
    if (m_bUntitled)
        return kProductName + QStringLiteral("[*]");
    return ExtractFileName(m_strCurrentFile) + QStringLiteral("[*] - ") + kProductName;
}

CDocQuestion CCatalogDocument::SaveChangesQuestion() const
{
    if (!m_bModified)
        return CDocQuestion();
    const unsigned type = MB_YESNOCANCEL | MB_ICONQUESTION;
    if (m_strCurrentFile.isEmpty() || m_bUntitled) {
        // Untitled (new, merged, or read only in part from a damaged file): Yes asks for a new
        // name, so no file is named as the target.
        const QString text = m_strCurrentFile.isEmpty()
                                 ? QStringLiteral("Save newly created catalog(s) to a file?\n")
                                 : QStringLiteral("Save the open catalog(s) to a new file?\n");
        return Box(text, QStringLiteral("Warning"), type);
    }
    return Box(QStringLiteral("Save changes in current catalog?\n\nFile: ") + m_strCurrentFile,
               QStringLiteral("Warning"), type);
}

QString CCatalogDocument::SaveTarget() const
{
    return m_bUntitled ? QString() : m_strCurrentFile;
}

CDocQuestion CCatalogDocument::OverwriteQuestion(const QString& path) const
{
    // Another program (a quandrel-cli scan, another window) may have written the file since it
    // was opened or saved here: overwriting it would lose that work without a word.
    if (path != m_strCurrentFile || m_fileStamp.IsNull())
        return CDocQuestion();
    const CFileStamp onDisk = CFileStamp::Of(path);
    if (onDisk.IsNull() || onDisk == m_fileStamp)
        return CDocQuestion();
    return Box(QStringLiteral("The catalog file was changed by another program since it was opened.\n\n"
                              "Overwrite it?"),
               QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING);
}

CDocQuestion CCatalogDocument::SaveFailed(const QString& reason)
{
    // The system's reason says what to mend (a full disk, a folder without write access).
    QString text = QStringLiteral("Failed to save catalog file.");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    return Box(text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}

CDocQuestion CCatalogDocument::LoadFailed(const QString& path, const QString& reason, bool bAskGoOn)
{
    // One box names the file and the reason (the system's, or why it is no catalog file).
    QString text = QString::fromLatin1(kLoadFailedText);
    if (!path.isEmpty())
        text += QStringLiteral("\n\nFile: ") + QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    if (!bAskGoOn)
        return Box(text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    return Box(text + QStringLiteral("\n\nLoad the other files?"), QStringLiteral("Error"),
               MB_YESNO | MB_ICONERROR);
}

CDocQuestion CCatalogDocument::LoadOutOfMemory()
{
    return Box(QString::fromLatin1(kLoadFailedText) + QStringLiteral("\n\n") +
                   QString::fromLocal8Bit(std::strerror(ENOMEM)),
               QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}

CDocQuestion CCatalogDocument::DamagedRead(qint64 nRecordsRead)
{
    return Box(QStringLiteral("The catalog file is damaged: only %1 records could be read.\n\n"
                              "Save the catalogs under a new name to keep them.")
                   .arg(nRecordsRead),
               QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
}

QString CCatalogDocument::ExportFileName(const QString& currentFile)
{
    if (currentFile.isEmpty())
        return QString();
    // "music.xml" gives "music": trailing characters of the extension, then trailing dots.
    const QString extension = ExtractFileExtension(currentFile);
    QString name = ExtractFileName(currentFile);
    while (!name.isEmpty() && extension.contains(name.back()))
        name.chop(1);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

void CCatalogDocument::Closed()
{
    m_strCurrentFile.clear();
    m_bUntitled = true;
    m_bLoadedDamaged = false;
    m_fileStamp = CFileStamp();
    // Nothing is open, so nothing is left to save.
    SetModified(false);
    Q_EMIT TitleChanged(Title());
}

void CCatalogDocument::FileLoaded(const QString& path, const CFileStamp& stamp)
{
    m_fileStamp = stamp;
    m_strCurrentFile = path;
    AddRecentFile(path);
}

void CCatalogDocument::LoadedDamaged()
{
    // What was read is shown, but the file is not the document's file any more: Save asks for
    // a name and never writes less than the file held over it.
    m_bLoadedDamaged = true;
    m_bUntitled = true;
}

void CCatalogDocument::LoadEnded(int nLoaded)
{
    // Only a single whole file is a file to save back to; a merge, or a file that could be read
    // only in part, is saved under a new name.
    if (nLoaded == 1 && !m_bLoadedDamaged) {
        m_bUntitled = false;
        Q_EMIT TitleChanged(Title());
    }
}

void CCatalogDocument::Written(const QString& path)
{
    m_fileStamp = CFileStamp::Of(path);
    SetModified(false);
}

void CCatalogDocument::SavedAs(const QString& path)
{
    m_strCurrentFile = path;
    m_bUntitled = false;
    m_bLoadedDamaged = false;
    Q_EMIT TitleChanged(Title());
    AddRecentFile(path);
}

void CCatalogDocument::RestoreRecentFiles()
{
    m_recentFiles = CSettings::Value(CSettings::RecentFiles).toStringList().mid(0, RECENT_FILES_MAX);
    Q_EMIT RecentFilesChanged();
}

void CCatalogDocument::SetRecentFiles(const QStringList& files)
{
    m_recentFiles = files;
    CSettings::SetValue(CSettings::RecentFiles, m_recentFiles);
    Q_EMIT RecentFilesChanged();
}

void CCatalogDocument::AddRecentFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = m_recentFiles;
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > RECENT_FILES_MAX)
        files.removeLast();
    SetRecentFiles(files);
}

CDocQuestion CCatalogDocument::OpenRecent(const QString& path)
{
    if (QFileInfo::exists(path))
        return CDocQuestion();
    // Gone (moved, deleted, on a medium that is out): it leaves the list.
    QStringList files = m_recentFiles;
    files.removeAll(path);
    SetRecentFiles(files);
    return Box(QStringLiteral("The catalog file no longer exists:\n") + path, QStringLiteral("Warning"),
               MB_OK | MB_ICONWARNING);
}
