#pragma once
// The browsable export: one self-contained HTML page holding every record of the open catalogs,
// shown as a collapsible tree with a search box.

#include "model/item_list.h"

#include <QString>

// Writes the page titled `title` (the caller passes the current catalog file's name). Every record
// is embedded as JSON in list order, five values each (name, kind, level, size, time as seconds
// since 1970 UTC or null; a size beyond 2^53 as a decimal string), inside a script element that is
// never run; a small script builds the tree from it and inserts names as text only. The page loads
// nothing from elsewhere and its content security policy forbids it to. UTF-8, CR LF line ends.
// The file is replaced atomically; false with the reason in *error when it cannot be written.
// The message shown when the page cannot be written.
extern const char* const kSiteExportFailedText; // "Failed to export data to browsable HTML file!"

bool ExportSite(const CItemList& list, const QString& path, const QString& title, QString* error = nullptr);
