#pragma once
// The record source of an SQLite index file: candidates from its trigram lists or its folded
// names, records by id.

#include "index/catalog_index.h"
#include "index/sqlite_db.h"

#include <memory>

// A record source over an open, fresh index of `records` records.
std::unique_ptr<CRecordSource> MakeSqliteRecordSource(CSqliteDb&& db, qint64 records);
