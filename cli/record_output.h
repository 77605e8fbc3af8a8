#pragma once
// The machine-readable forms of list and search output, and the export options that choose
// records.

#include "cli/cli_support.h"
#include "model/item_list.h"

#include <QByteArray>
#include <QString>

enum class CRecordFormat { Text, Tsv, Json };

// "--format text|tsv|json" (default text). False with the reason in *error for another value.
bool ParseRecordFormat(const CCommandLine& commandLine, CRecordFormat* format, QString* error);

// The first line of tsv output: the names of the columns.
QByteArray TsvHeader();

// One record as a tsv or json line, '\n' included, with its place: catalog and disk names and the
// folders from the disk root, each followed by '/'. The kind is named (file, folder, catalog,
// disk); the time is ISO 8601 UTC, empty (tsv) or null (json) when the record has none. In tsv a
// backslash, tab, line feed or carriage return in a text is written \\, \t, \n or \r.
void AppendRecordLine(QByteArray& out, CRecordFormat format, const QString& catalog, const QString& disk,
                      const QString& path, const TItem& item);

// Every record of the list in that form, in list order: a catalog's place is itself, a disk's is
// its catalog, a file's or folder's its catalog, disk and folders.
void PrintRecordLines(const CItemList& list, CRecordFormat format);

// Writes `out` to standard output and empties it once it holds 64 KiB or more.
void WriteWhenFull(QByteArray& out);

// "file", "folder", "catalog", "disk", or the number of an unknown kind.
QString KindName(qint32 kind);

// "--level N|all" (default 2; all gives -1) and "--kind folder|file|any" (default folder; any
// gives -1) of export. False with the reason in *error for a value outside those.
bool ParseExportSelection(const CCommandLine& commandLine, qint32* deepestLevel, qint32* kind,
                          QString* error);
