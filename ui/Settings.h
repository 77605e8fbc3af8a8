#pragma once
// The settings the window keeps between runs, in one QSettings store. Keys by part:
// "window/..." (geometry, splitter, recent files), "dialogs/..." (last folders of the file
// dialogs), "add/..." (the add-disk panel's choices), "find/..." (the find panel), "scan/..."
// (how scans run).

#include <QString>

class QSettings;

// The store to read and write; the user's configuration unless SetSettingsPath chose a file.
QSettings& Settings();
// Keeps the settings in the INI file at `path` from now on (tests use a temporary file); an
// empty path goes back to the user's configuration.
void SetSettingsPath(const QString& path);

// "scan/threads": the threads a scan uses. "Automatic" (or no value, or anything else) leaves the
// choice to the device and the machine and gives 0; "1" or "2" force that many.
int ScanThreadsSetting();
int ParseScanThreads(const QString& value);
