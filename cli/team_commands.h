#pragma once
// The team library's commands: publish, pull, library, and the search of "search --db".

#include "model/search.h"

#include <QStringList>

#include <functional>

int RunPublishCommand(const QStringList& args);
int RunPullCommand(const QStringList& args);
int RunLibraryCommand(const QStringList& args);

// "search --db CONN": every published catalog (or those named) searched as "search" searches
// catalog files; hits go to `print`. The search command's exit status: 0 with hits, 1 without,
// 2 for trouble; *hits counts them.
int SearchTeamLibrary(const QString& conninfo, const QStringList& catalogs, const TSearchQuery& query,
                      const CSearchMatcher& matcher, const std::function<bool(TSearchHit&&)>& print);

// What every --db option says where the team library is not built in.
extern const char* const kNoTeamLibraryText;
