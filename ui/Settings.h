#pragma once
// The settings the window keeps between runs, in one QSettings store. CSettings owns every key
// with its default: "window/..." (geometry, splitter, recent files), "dialogs/..." (last folders
// of the file dialogs), "add/..." (the add-disk panel's choices), "find/..." (the find panel),
// "scan/..." (how scans run), "teamLibrary/..." (publishing). No key string is written anywhere else.

#include <QString>
#include <QVariant>

class QSettings;

// The store to read and write; the user's configuration unless SetSettingsPath chose a file.
QSettings& Settings();
// Keeps the settings in the INI file at `path` from now on (tests use a temporary file); an
// empty path goes back to the user's configuration.
void SetSettingsPath(const QString& path);

class CSettings
{
  public:
    enum Key {
        WindowGeometry,    // QByteArray: the main window's geometry
        WindowSplitter,    // QByteArray: the tree and list splitter
        RecentFiles,       // QStringList: the last catalog files, newest first
        AddTemplate,       // QString: the disk name template
        AddDigits,         // int: digits of the counter, 1 to 10
        AddEject,          // bool: eject the medium after an add
        AddHidden,         // bool: scan names beginning with '.'
        UpdateDiskFolder,  // QString: the folder Update Disk last scanned
        ScanThreads,       // QString: "Automatic", "1" or "2"
        FindGeometry,      // QByteArray: the find panel's geometry
        FindMode,          // int: the find panel's pattern mode
        FindMatchCase,     // bool
        FindKind,          // int: files, folders or both
        FindScope,         // int: 0 the open catalogs, 1 a library folder
        FindLibraryFolder, // QString: the library folder (or team library database) the find panel searches
        TeamLibraryConnection, // QString: the team library last published to (never a password)
        KeyCount
    };

    // The key's name in the store and its default.
    static QString Name(Key key);
    static QVariant Default(Key key);

    // The stored value, or the default when none is stored.
    static QVariant Value(Key key);
    static void SetValue(Key key, const QVariant& value);
    static bool Contains(Key key);
    // Writes what is pending to the store's file.
    static void Sync();

    // The "dialogs/folder-<kind>" family: the folder the file dialogs for one kind of file open
    // in (DialogFolderKey gives the key).
    static QString DialogFolder(const QString& key);
    static void SetDialogFolder(const QString& key, const QString& folder);
};

// "scan/threads": the threads a scan uses. "Automatic" (or no value, or anything else) leaves the
// choice to the device and the machine and gives 0; "1" or "2" force that many.
int ScanThreadsSetting();
int ParseScanThreads(const QString& value);
