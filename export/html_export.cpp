/*
 * Writes the selected records of a CItemList as one HTML table, choosing them with
 * ForEachExportedRecord just as the CSV export does. Each part of the page is a UTF-16 template
 * with bracketed placeholders. Fill replaces the placeholders in one pass, and AppendChunk turns
 * each line end into CR LF and the text into UTF-8. The bytes collect in a buffer that is written
 * to a CAtomicFileWriter every 64 KiB of rows and once at the end. The target file is replaced
 * only by the final Commit.
 */
#include "export/html_export.h"

#include "export/csv_export.h"
#include "model/atomic_file.h"
#include "model/utf8.h"
#include "platform/filetime.h"
#include "platform/textformat.h"

#include <initializer_list>
#include <new>
#include <utility>

namespace {

// The page head up to the opening table tag; its only placeholder is [D_TITLE].
const char16_t kHead[] =
    u"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html lang=\"en\">\n<head>\n"
    u"<title>[D_TITLE]</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    u"<meta http-equiv=\"Content-Language\" content=\"en-us\">\n<style type=text/css>\n"
    u"body { background:#FFFFFF; color:#000000; font:10pt verdana, geneva, lucida, arial, helvetica, sans-serif;"
    u" margin:10px 10px 10px 10px; }\n"
    u"a:link, a:visited, a:hover, a:hover.image { text-decoration:none; }\n"
    u"td, th, p, li { font:10pt verdana, geneva, lucida, arial, helvetica, sans-serif; }\n"
    u".tb { border: 1px solid #000000; }\n"
    u".ib { border-top: 1px solid #000000; border-right: 1px solid #000000; }\n"
    u".ibr { border-top: 1px solid #000000; }\n"
    u"th { background:#000000; color:#FFFFFF; font-weight:bold; text-align:left; }\n"
    u"td { background:#FFFFFF; color:#000000; font-weight:normal; text-align:left; }\n"
    u"</style>\n</head>\n<body>\n<div align=\"left\"><table class=\"tb\" cellspacing=\"0\" cellpadding=\"3\">\n";
const char16_t kHeaderRow[] =
    u"<tr><th>[H_INDEX]</th><th>[H_ITEM]</th><th>[H_SIZE]</th><th>[H_DISK]</th><th>[H_CATALOG]</th></tr>\n";
// The last cell uses class "ibr", which has a top border but no right one, because the table's own
// border closes that side.
const char16_t kDataRow[] =
    u"<tr><td class=\"ib\">[D_INDEX]</td><td class=\"ib\">[D_ITEM]</td><td class=\"ib\">[D_SIZE]</td>"
    u"<td class=\"ib\">[D_DISK]</td><td class=\"ibr\">[D_CATALOG]</td></tr>\n";
// One header cell spanning all five columns, used for the export date.
const char16_t kInfoRow[] = u"<tr><th colspan=\"5\">[F_INFO]</th></tr>\n";
// Ends without a newline, so the file's last line has no line end.
const char16_t kTail[] = u"</table></div>\n</body></html>";

using CPlaceholder = std::pair<QLatin1String, QString>;

// Replaces every placeholder of `templ` by its value in one pass over the template, so that a
// value that itself holds a placeholder's text (a folder named "[D_SIZE]") is written as it is.
QString Fill(QStringView templ, std::initializer_list<CPlaceholder> values)
{
    QString out;
    // The output is at least as long as the template's plain text; 64 extra characters leave room
    // for short values.
    out.reserve(templ.size() + 64);
    qsizetype plain = 0;
    for (qsizetype i = 0; i < templ.size();) {
        const CPlaceholder* match = nullptr;
        // Placeholders are looked for only at a '['. A bracket that starts none of them is copied
        // as plain text.
        if (templ[i] == QLatin1Char('[')) {
            for (const CPlaceholder& value : values) {
                // The first value in list order whose name starts here wins.
                if (templ.mid(i).startsWith(value.first)) {
                    match = &value;
                    break;
                }
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        // For example, with templ "<th>[H_ITEM]</th>" and {"[H_ITEM]", "Item"}, a match at i = 4
        // appends "<th>" then "Item". i moves to 12, past the 8-character name, and the closing
        // line then appends "</th>". The value itself is never scanned again.
        out += templ.mid(plain, i - plain);
        out += match->second;
        i += match->first.size();
        plain = i;
    }
    out += templ.mid(plain);
    return out;
}

// One filled template as it reaches the file: UTF-8, every "\n" as CR LF.
void AppendChunk(QByteArray& out, QString chunk)
{
    // `chunk` is a by-value copy, so this replace does not change the caller's string.
    chunk.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    AppendWideToUtf8(out, chunk);
}

}  // namespace

QString HtmlEscape(const QString& text)
{
    QString out;
    // Escaping only lengthens the text, so the input's size is a lower bound for the output.
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool ExportHtml(const CItemList& list, const QString& path, qint32 deepestLevel, qint32 kind, const QString& title,
                QString* error)
{
    // Opened before anything is built, so an unwritable target fails before the records are
    // walked.
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    try {
        QByteArray out;
        // The title is escaped like the record names, because it goes into the page as text.
        AppendChunk(out, Fill(kHead, {{QLatin1String("[D_TITLE]"), HtmlEscape(title)}}));
        AppendChunk(out, Fill(kHeaderRow, {{QLatin1String("[H_INDEX]"), QStringLiteral("Index")},
                                           {QLatin1String("[H_ITEM]"), QStringLiteral("Item")},
                                           {QLatin1String("[H_SIZE]"), QStringLiteral("Size")},
                                           {QLatin1String("[H_DISK]"), QStringLiteral("Disk")},
                                           {QLatin1String("[H_CATALOG]"), QStringLiteral("Catalog")}}));
        ForEachExportedRecord(
            list, deepestLevel, kind, [&](qint32 index, const TItem& item, const QString& disk, const QString& catalog) {
                // Sizes go through FormatSize, while the CSV export writes the plain number.
                AppendChunk(out, Fill(kDataRow, {{QLatin1String("[D_INDEX]"), QString::number(index)},
                                                 {QLatin1String("[D_ITEM]"), HtmlEscape(item.name)},
                                                 {QLatin1String("[D_SIZE]"), FormatSize(item.size)},
                                                 {QLatin1String("[D_DISK]"), HtmlEscape(disk)},
                                                 {QLatin1String("[D_CATALOG]"), HtmlEscape(catalog)}}));
                // The buffer is flushed only between rows, so a row is never split between two
                // writes.
                if (out.size() >= (1 << 16)) {
                    writer.Write(out);
                    out.clear();
                }
            });
        // The time is taken once, after all rows are built, from the local clock.
        const QString date = QStringLiteral("Date: ") + FormatFileTime(LocalNowFileTime());
        AppendChunk(out, Fill(kInfoRow, {{QLatin1String("[F_INFO]"), date}}));
        // The tail has no placeholders, so it skips Fill but still goes through AppendChunk for
        // its encoding.
        AppendChunk(out, QString::fromUtf16(kTail));
        writer.Write(out);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false;  // the writer is not committed: the target stays as it was
    }
    // Commit is what puts the new file in place; when it fails, its reason goes to *error.
    return writer.Commit(error);
}
