#pragma once
// The space picture of the browsable page: the treemap of the node shown (every catalog until one
// is chosen), coloured by kind of file, with a legend that names every colour. It is drawn by the
// page's own script as SVG; names go in as text only.

#include <QByteArray>

// The style rules of the picture.
extern const char* const kSiteSpaceStyle;
// The markup of the picture, placed above the tree.
extern const char* const kSiteSpaceMarkup;
// The script that draws it, run inside the page's script after the tree links are made. It uses
// the page's n, field, need, needRun, whenReady, first, next, parent, roots, level, kind, name,
// grouped, readable and pathOf, and defines drawSpace(i) (-1: every catalog; it reads the records
// it needs first). The table of extensions is the model's.
QByteArray SiteSpaceScript();
