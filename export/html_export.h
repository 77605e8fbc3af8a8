#pragma once
// The HTML export: the records the CSV export selects, as one table of an HTML 4.01 page.

#include "model/item_list.h"

#include <QString>

// Writes the page head with `title` (the caller passes the current catalog file's name), a
// header row, one row per selected record (see ExportCsv for the selection) and a last row with
// the date and time of the export ("now", local time). Names and the title are HTML-escaped.
// UTF-8 as WideToUtf8 encodes it; CR LF after every line but the last, which
// has no line end. The file is replaced atomically; false with the reason in *error when it
// cannot be written.
bool ExportHtml(const CItemList& list, const QString& path, qint32 deepestLevel, qint32 kind,
                const QString& title, QString* error = nullptr);

// &, <, > and " as the entities amp, lt, gt and quot.
QString HtmlEscape(const QString& text);
