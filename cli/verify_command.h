#pragma once
// quandrel-cli verify and update: a disk of a catalog file against a fresh scan of its medium.

#include <QStringList>

// verify: prints one line per difference ("+ path", "- path", "~ path (...)") and the summary
// ("2 added, 1 removed, 3 changed"). Returns 0 when the medium matches the disk, 1 when it
// differs, 2 for a usage error, a catalog file that does not load, a disk that is not there or
// not one, or a PATH that is not a folder.
int RunVerifyCommand(const QStringList& args);

// update: replaces the disk's records with the scan, corrects the sizes of the disk and its
// catalog, writes the catalog file atomically (only when something differs) and prints the
// summary. Returns 0 on success, 1 when the work failed (as the previous cases, or the write),
// 2 for a usage error.
int RunUpdateCommand(const QStringList& args);

extern const char* const kVerifyUsage;
extern const char* const kUpdateUsage;
