#pragma once
// quandrel-cli search: find files and folders by name, kind, size and date in catalog files.

#include <QString>
#include <QStringList>

#include <optional>

// Runs the command on the words after "search". Each hit goes to standard output as
// "catalog / disk / path/name<TAB>size<TAB>YYYY-MM-DD hh:mm:ss", the number of hits to standard
// error. Returns the exit status: 0 with hits, 1 without, 2 for a usage error, an invalid pattern
// or a catalog file that does not load (as grep does).
int RunSearchCommand(const QStringList& args);

extern const char* const kSearchUsage;

// "S" with an optional K, M, G or T (powers of 1024, either case); none when malformed or beyond
// the 64-bit range.
std::optional<qint64> ParseSizeArgument(const QString& text);
