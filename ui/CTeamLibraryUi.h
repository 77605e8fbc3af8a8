#pragma once
// The window's side of the team library (a PostgreSQL database of published catalogs): the find
// panel's library scope may name a database instead of a folder; its hits are pulled into the
// window when activated; File > "Publish to Library..." publishes open catalogs.

#include "model/item_list.h"
#include "model/search.h"
#include "ui/CFindLibraryScope.h"

#include <QString>

#include <atomic>
#include <vector>

class QWidget;

// Whether the library setting names a database (a libpq URI or key=value connection string)
// rather than a folder.
bool IsTeamLibraryLocation(const QString& location);

// Asks for a connection string (never a password); empty when cancelled.
QString AskTeamLibraryConnection(QWidget* parent, const QString& current);

// Searches every catalog of the database; runs on any thread. Hits name their library catalog
// after their own catalog, "Music [team: music]"; refs hold the connection and the catalog.
bool SearchTeamLibraryLocation(const QString& conninfo, const TSearchQuery& query, std::vector<TSearchHit>& hits,
                               std::vector<TLibraryRef>& refs, const std::atomic<bool>* cancel, QString* error);

// Pulls a library catalog into a file of the user's cache folder; its path, or empty after
// telling the user why.
QString PullTeamLibraryCatalog(QWidget* parent, const QString& conninfo, const QString& catalog);

// File > "Publish to Library...": the publish dialog over the open catalogs.
void PublishToLibrary(QWidget* window, const CItemList& list);
