#pragma once
// Writing an index file: the records, the folded names and the trigram index of a loaded catalog
// file, into a new file that then replaces the old index in one step.

#include "index/catalog_index.h"
#include "index/index_file.h"

// Writes the index of `list` (read from the catalog file stamped `stamp`) into the new file
// `tmpPath` and syncs it; *records is the number of records written.
bool WriteIndexFile(const QString& tmpPath, const CItemList& list, const TCatalogStamp& stamp, const CReadResult& read,
                    const CIndexProgress& progress, qint64* records, QString* error);

// Replaces `to` with `from` in one step, the folder synced after.
bool RenameOver(const QString& from, const QString& to, QString* error);
