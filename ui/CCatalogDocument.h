#pragma once
// CCatalogDocument: the file state of everything open in the main window, which is one document:
// the current file, its stamp, the untitled and modified flags, the states after a merge or a
// damaged read, and the recent files. It holds no widget and no record: the file commands ask it
// what to do (which question to ask, which path to write, which message to give) and tell it
// what happened; the window shows the questions and applies the answers.

#include <QObject>
#include <QString>
#include <QStringList>

// What a catalog file looked like on disk when it was loaded or saved: modification time, size
// and file identity. A save to the same file first compares it with the file as it is now.
class CFileStamp
{
  public:
    static CFileStamp Of(const QString& path); // a null stamp when the file does not exist
    bool IsNull() const { return !m_bValid; }
    bool operator==(const CFileStamp& other) const
    {
        return m_bValid == other.m_bValid && m_nTime == other.m_nTime &&
               m_nTimeFraction == other.m_nTimeFraction && m_nSize == other.m_nSize &&
               m_nFileId == other.m_nFileId;
    }
    bool operator!=(const CFileStamp& other) const { return !(*this == other); }

  private:
    bool m_bValid = false;
    qint64 m_nTime = 0;         // seconds (or milliseconds where the system gives no more)
    qint64 m_nTimeFraction = 0; // nanoseconds within the second
    qint64 m_nSize = 0;
    qint64 m_nFileId = 0;
};

// A message box the document wants shown: none when `bAsk` is false.
struct CDocQuestion {
    bool bAsk = false;
    QString text;
    QString caption;
    unsigned type = 0; // buttons | icon, as IPrompter::MessageBox takes them
};

class CCatalogDocument final : public QObject
{
    Q_OBJECT

  public:
    static constexpr int RECENT_FILES_MAX = 8;

    explicit CCatalogDocument(QObject* parent = nullptr);

    const QString& CurrentFile() const { return m_strCurrentFile; }
    // No file to save back to: new work, a merge of several files, or a damaged read.
    bool IsUntitled() const { return m_bUntitled; }
    bool IsLoadedDamaged() const { return m_bLoadedDamaged; }
    const CFileStamp& Stamp() const { return m_fileStamp; }
    bool IsModified() const { return m_bModified; }
    // ModifiedChanged follows only a real change.
    void SetModified(bool bModified);
    // "Quandrel[*]", or "name.xml[*] - Quandrel" once the document has a file of its own.
    QString Title() const;

    // Decisions of the file commands.
    //
    // Before what is open goes (load, close, exit): the save question, none when nothing is
    // unsaved. Yes means Save (SaveTarget), which may have to ask for a name.
    CDocQuestion SaveChangesQuestion() const;
    // The file Save writes; empty when Save As must ask for a name.
    QString SaveTarget() const;
    // Before writing `path`: the overwrite question when it is the current file and another
    // program changed it since it was loaded or saved here; none otherwise. Yes writes.
    CDocQuestion OverwriteQuestion(const QString& path) const;
    // The messages of a failed save and of a file a load rejected (bAskGoOn: more files follow,
    // and the box asks whether to load them).
    static CDocQuestion SaveFailed(const QString& reason);
    static CDocQuestion LoadFailed(const QString& path, const QString& reason, bool bAskGoOn);
    static CDocQuestion LoadOutOfMemory();
    static CDocQuestion DamagedRead(qint64 nRecordsRead);
    // The name an export offers: the current file's name without its extension.
    QString ExportFileName() const { return ExportFileName(m_strCurrentFile); }
    static QString ExportFileName(const QString& currentFile);

    // What happened.
    //
    // Everything was closed: no file, untitled, unmodified.
    void Closed();
    // One file of a load was read whole or in part (stamp taken before the read).
    void FileLoaded(const QString& path, const CFileStamp& stamp);
    // A file could be read only up to damage: untitled until Save As.
    void LoadedDamaged();
    // A load ended with nLoaded files read: only a single whole file is the document's file.
    void LoadEnded(int nLoaded);
    // The catalogs were written to `path` (stamp and modified flag follow); by Save As, the file
    // becomes the document's file.
    void Written(const QString& path);
    void SavedAs(const QString& path);
    void SavedToCurrent() { m_bUntitled = false; }

    // Recent files: the last catalog files loaded or saved, newest first, kept in the settings.
    const QStringList& RecentFiles() const { return m_recentFiles; }
    void RestoreRecentFiles();
    void AddRecentFile(const QString& path);
    // Recent Files: a file that is gone leaves the list, and the warning to show comes back;
    // none when the file is there to load.
    CDocQuestion OpenRecent(const QString& path);

  Q_SIGNALS:
    void ModifiedChanged(bool bModified);
    void TitleChanged(const QString& title);
    void RecentFilesChanged();

  private:
    void SetRecentFiles(const QStringList& files);

    QString m_strCurrentFile;
    bool m_bUntitled = true;
    bool m_bModified = false;
    bool m_bLoadedDamaged = false; // a file was read only up to damage: untitled until Save As
    CFileStamp m_fileStamp;        // m_strCurrentFile as last loaded or saved here
    QStringList m_recentFiles;
};
