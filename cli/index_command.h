#pragma once
// quandrel-cli index: build or refresh the SQLite index beside catalog files.

#include <QStringList>

// Builds the index of each CATALOG (and of every catalog file below --library DIR) that is not
// fresh, with a progress bar on a terminal, then prints a summary. Returns 0 when every file was
// indexed or fresh already, 1 when one failed, 2 for a usage error.
int RunIndexCommand(const QStringList& args);

extern const char* const kIndexUsage;
