#pragma once
// The catalog file: every record of the item list as one <Item> element of a UTF-8 XML file.
//
//   EF BB BF <?xml version="1.0" encoding="UTF-8" ?>
//   <Quandrel version="0.1.0.0">
//       <Item>name|kind|level|size|time</Item>
//   </Quandrel>
//
// Every line ends with CR LF; an empty list gives the single root line
// <Quandrel version="0.1.0.0" /> after the declaration.

#include "model/item_list.h"

#include <QByteArray>
#include <QString>

#include <functional>

enum class ReadOutcome { Accepted, RejectedWithMessage, RejectedSilently };

struct CReadResult {
    ReadOutcome outcome = ReadOutcome::RejectedWithMessage;
    POSITION first = nullptr;  // first record appended; none when the file held no readable record
    bool damaged = false;      // stopped early at a syntax error or a cut file
    qint64 recordsRead = 0;    // records appended from this file
    qint64 damageOffset = -1;  // byte offset of the damage in the file, when damaged
    QString reason;            // with a rejection, the system's reason when there is one
                               // ("No such file or directory", "Cannot allocate memory", ...)
};

// The reader's message for every rejection but a root without a version attribute.
extern const char* const kLoadFailedText;  // "Failed to load XML file."

// How the reader goes about a file. Every caller but the tests that compare its two ways wants the
// defaults.
struct CReadOptions {
    bool tinyXmlOnly = false;     // leave out the fast path: the TinyXML-based reader reads it all
    bool keepCutElement = false;  // take the element cut by a syntax error like any other (what a
                                  // plain DOM parse keeps; used to check the reader against one)
    qint64 blockSize = 0;         // bytes per read of the fast path; 0 for the default (1 MiB)
    qint64* handOverAt = nullptr; // when given, receives the offset where the fast path left the
                                  // rest to the other reader; -1 when it read the file to its end
};

// Appends the records of the catalog file at `path` at the end of `list`. Every check that can
// reject the file comes before the first record is appended, so a rejected file leaves the list
// as it was. A file cut short or damaged after the root's start tag is accepted with the records
// read before the damage, and marked damaged; an element cut by the damage adds nothing. When
// memory runs out while the records are appended, those appended are removed again and the file
// is rejected with the message.
// The file is read in blocks by a fast path that knows the writer's layout; at the first byte it
// does not expect, the TinyXML-based reader goes on from the last element it completed, so that
// every file gives what that reader alone gives. Only then is the rest of the file held in memory.
// `progress`, when given, is called now and then from the reading thread with the bytes of the
// file read so far and the file's size.
using CReadProgress = std::function<void(qint64 bytesRead, qint64 bytesTotal)>;
CReadResult ReadCatalogFile(CItemList& list, const QString& path, const CReadProgress& progress = {},
                            const CReadOptions& options = {});
// The same for the file's bytes already in memory.
CReadResult ReadCatalogBytes(CItemList& list, const QByteArray& bytes, const CReadOptions& options = {});

// Writes every record of `list` into one catalog file. The file is replaced atomically: on any
// failure (folder missing or read-only, disk full) false is returned with the reason in *error,
// and an existing file is left as it was. The list is not changed.
//
// So that every record reads back as one record in its place, a name is written with each "|"
// replaced by U+00A6 and each U+0000 by U+FFFD, and an empty name as a single space. Every "&" is
// written "&amp;", so a name holding the text of a character reference reads back as that text.
bool WriteCatalogFile(const CItemList& list, const QString& path, QString* error = nullptr);
// The bytes WriteCatalogFile writes.
QByteArray FormatCatalogFile(const CItemList& list);
