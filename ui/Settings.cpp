/*
 * Keeps the window's settings in one QSettings store that is created on first use, and gives each
 * CSettings::Key its store name and default. Settings() builds the user-scope INI store lazily.
 * SetSettingsPath writes out and replaces that store, so a QSettings reference taken earlier must
 * not be used after it. Value, SetValue and Contains all look up the name through the key's
 * position in kKeys, so the table must follow the enum's order.
 */
#include "ui/Settings.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>

#include <iterator>
#include <memory>

namespace
{

// A function-local static owning pointer shared by Settings and SetSettingsPath; it stays null
// until one of them creates a store.
std::unique_ptr<QSettings>& Store()
{
    static std::unique_ptr<QSettings> store;
    return store;
}

struct CKeyEntry {
    CSettings::Key key;
    const char* name;
};

// Every key of the store, in the order of CSettings::Key.
constexpr CKeyEntry kKeys[] = {
    {CSettings::WindowGeometry, "window/geometry"},
    {CSettings::WindowSplitter, "window/splitter"},
    {CSettings::RecentFiles, "window/recentFiles"},
    {CSettings::AddTemplate, "add/template"},
    {CSettings::AddDigits, "add/digits"},
    {CSettings::AddEject, "add/eject"},
    {CSettings::AddHidden, "add/hidden"},
    {CSettings::UpdateDiskFolder, "dialogs/folder-update-disk"},
    {CSettings::ScanThreads, "scan/threads"},
    {CSettings::FindGeometry, "find/geometry"},
    {CSettings::FindMode, "find/mode"},
    {CSettings::FindMatchCase, "find/matchCase"},
    {CSettings::FindKind, "find/kind"},
    {CSettings::FindScope, "find/scope"},
    {CSettings::FindLibraryFolder, "find/libraryFolder"},
    {CSettings::TeamLibraryConnection, "teamLibrary/connection"},
};
// Only the count is checked; an entry out of order would give a key another key's name.
static_assert(std::size(kKeys) == CSettings::KeyCount, "every key has its entry");

} // namespace

QSettings& Settings()
{
    std::unique_ptr<QSettings>& store = Store();
    if (!store)
        store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quandrel"),
                                            QStringLiteral("Quandrel"));
    return *store;
}

void SetSettingsPath(const QString& path)
{
    std::unique_ptr<QSettings>& store = Store();
    // Pending writes reach the old file before that store is dropped.
    if (store)
        store->sync();
    // The pointer is left null, so the next Settings() call recreates the user's configuration
    // store.
    if (path.isEmpty())
        store.reset();
    else
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString CSettings::Name(Key key)
{
    return QString::fromLatin1(kKeys[key].name);
}

QVariant CSettings::Default(Key key)
{
    switch (key) {
    case WindowGeometry:
    case WindowSplitter:
    case FindGeometry:
        return QByteArray();
    case RecentFiles:
        return QStringList();
    case AddTemplate:
        return QStringLiteral("Disk [C]");
    case AddDigits:
        return 3;
    case AddEject:
        return true;
    case AddHidden:
    case FindMatchCase:
        return false;
    case UpdateDiskFolder:
    case FindLibraryFolder:
    case TeamLibraryConnection:
        return QString();
    case ScanThreads:
        return QStringLiteral("Automatic");
    case FindMode:  // the pattern is contained in the name
    case FindKind:  // files and folders
    case FindScope: // the open catalogs
        return 0;
    // KeyCount is not a real key and falls through to an invalid QVariant.
    case KeyCount:
        break;
    }
    return QVariant();
}

QVariant CSettings::Value(Key key)
{
    return Settings().value(Name(key), Default(key));
}

void CSettings::SetValue(Key key, const QVariant& value)
{
    Settings().setValue(Name(key), value);
}

bool CSettings::Contains(Key key)
{
    return Settings().contains(Name(key));
}

void CSettings::Sync()
{
    Settings().sync();
}

// Takes a whole key string from DialogFolderKey rather than an enum key; a key never stored gives
// an empty string.
QString CSettings::DialogFolder(const QString& key)
{
    return Settings().value(key).toString();
}

void CSettings::SetDialogFolder(const QString& key, const QString& folder)
{
    Settings().setValue(key, folder);
}

int ParseScanThreads(const QString& value)
{
    // Only an exact "1" or "2" after trimming forces a count: " 2 " gives 2, while "3" or
    // "Automatic" gives 0.
    const QString trimmed = value.trimmed();
    if (trimmed == QLatin1String("1"))
        return 1;
    if (trimmed == QLatin1String("2"))
        return 2;
    return 0;
}

int ScanThreadsSetting()
{
    // Written once with its default, so that the choice can be found in the file.
    if (!CSettings::Contains(CSettings::ScanThreads))
        CSettings::SetValue(CSettings::ScanThreads, CSettings::Default(CSettings::ScanThreads));
    return ParseScanThreads(CSettings::Value(CSettings::ScanThreads).toString());
}
