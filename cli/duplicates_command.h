#pragma once
// quandrel-cli duplicates: files that occur more than once across catalog files.

#include <QStringList>

// Runs the command on the words after "duplicates". Each group goes to standard output as a block:
// a header line with the count, the size and the wasted bytes, then one line per member
// ("  catalog / disk / path/name"); blocks are separated by an empty line. The number of groups
// goes to standard error. Returns the exit status: 0 with duplicates, 1 without, 2 for a usage
// error or a catalog file that does not load (as search).
int RunDuplicatesCommand(const QStringList& args);

extern const char* const kDuplicatesUsage;
