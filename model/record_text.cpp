/*
 * Formats a record's stored file time as text, choosing the conversion by the record's kind.
 */
#include "model/record_text.h"

#include "model/item.h"
#include "platform/textformat.h"

QString FormatRecordTime(qint32 kind, qint64 fileTime)
{
    // Any kind besides ITEM_FILE and ITEM_FOLDER takes the unconverted branch.
    return kind == ITEM_FILE || kind == ITEM_FOLDER ? FormatFileTimeLocal(fileTime) : FormatFileTime(fileTime);
}
