/*
 * Writes catalog records as tab-separated lines or as one JSON object per line into a byte buffer,
 * which is written to standard output in 64 KiB chunks. PrintRecordLines walks an item list in
 * order and uses a CSearchContext with a default query to give each nested record its catalog,
 * disk and path. Records that the context does not report are placed by level, as catalogs or as
 * disks under the last catalog. The option parsers turn --format, --level and --kind into values,
 * or fill in an error text for the caller to report.
 */
#include "cli/record_output.h"

#include "export/json_text.h"
#include "model/search.h"

#include <cstdio>
#include <limits>

namespace
{

// Escaped as the text output escapes names: no field holds a tab, a line end or any other
// control character.
void AppendTsvField(QByteArray& out, const QString& text)
{
    // Escaping keeps rows intact: a raw tab or line end in a name would shift the columns or split
    // the row.
    out += EscapeControlCharacters(text).toUtf8();
}

void Flush(QByteArray& out)
{
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    out.clear();
}

} // namespace

void WriteWhenFull(QByteArray& out)
{
    // Leaves less than 64 KiB buffered; the caller has to write the remainder at the end, as
    // PrintRecordLines does.
    if (out.size() >= (1 << 16))
        Flush(out);
}

bool ParseRecordFormat(const CCommandLine& commandLine, CRecordFormat* format, QString* error)
{
    const QString value = commandLine.Value("format", QStringLiteral("text"));
    if (value == QLatin1String("text"))
        *format = CRecordFormat::Text;
    else if (value == QLatin1String("tsv"))
        *format = CRecordFormat::Tsv;
    else if (value == QLatin1String("json"))
        *format = CRecordFormat::Json;
    else {
        *error = QStringLiteral("--format takes text, tsv or json");
        return false;
    }
    return true;
}

QByteArray TsvHeader()
{
    // The column order matches the fields AppendRecordLine writes for TSV.
    return QByteArrayLiteral("catalog\tdisk\tpath\tname\tkind\tsize\ttime\n");
}

void AppendRecordLine(QByteArray& out, CRecordFormat format, const QString& catalog, const QString& disk,
                      const QString& path, const TItem& item)
{
    // A record without a time gets an empty TSV field and a JSON null.
    const std::optional<qint64> time = RecordUnixTime(item);
    const QString name = item.name;
    const QByteArray iso = time ? IsoUtcTime(*time) : QByteArray();
    if (format == CRecordFormat::Tsv) {
        // Each of the four text fields is followed by a tab; kind, size and time come after them.
        for (const QString* text : {&catalog, &disk, &path, &name}) {
            AppendTsvField(out, *text);
            out += '\t';
        }
        out += KindName(item.kind).toUtf8() + '\t' + QByteArray::number(item.size) + '\t' + iso + '\n';
        return;
    }
    // The keys carry the opening brace and the commas, so the loop builds the object's prefix in
    // order; the values are references to the caller's strings.
    const struct {
        const char* key;
        const QString& value;
    } texts[] = {
        {"{\"catalog\":", catalog}, {",\"disk\":", disk}, {",\"path\":", path}, {",\"name\":", name}};
    for (const auto& text : texts) {
        out += text.key;
        AppendJsonString(out, text.value);
    }
    out += ",\"kind\":";
    AppendJsonString(out, KindName(item.kind));
    out += ",\"size\":" + QByteArray::number(item.size) +
           ",\"time\":" + (time ? '"' + iso + '"' : QByteArrayLiteral("null")) + "}\n";
}

void PrintRecordLines(const CItemList& list, CRecordFormat format)
{
    QByteArray out;
    if (format == CRecordFormat::Tsv)
        out += TsvHeader();
    const CSearchMatcher everything{TSearchQuery{}};
    CSearchContext context;
    const QString none;
    QString catalog;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // The position is saved before GetNext moves pos on to the next record.
        const POSITION current = pos;
        const TItem& item = list.GetNext(pos);
        // Records the context reports get their location from MakeHit; any other record at level 0
        // or below starts a new catalog, and the rest are disks of the last catalog seen.
        if (context.Visit(current, item, everything)) {
            const TSearchHit hit = context.MakeHit(current, item);
            AppendRecordLine(out, format, hit.catalog, hit.disk, hit.path, item);
        } else if (item.level <= 0) {
            catalog = item.name;
            AppendRecordLine(out, format, catalog, none, none, item);
        } else {
            AppendRecordLine(out, format, catalog, item.name, none, item);
        }
        WriteWhenFull(out);
    }
    Flush(out);
}

// Unknown kinds are printed as their number, so a record is never written without a kind.
QString KindName(qint32 kind)
{
    switch (kind) {
    case ITEM_FILE:
        return QStringLiteral("file");
    case ITEM_FOLDER:
        return QStringLiteral("folder");
    case ITEM_CATALOG:
        return QStringLiteral("catalog");
    case ITEM_DISK:
        return QStringLiteral("disk");
    default:
        return QString::number(kind);
    }
}

bool ParseExportSelection(const CCommandLine& commandLine, qint32* deepestLevel, qint32* kind, QString* error)
{
    const QString level = commandLine.Value("level", QStringLiteral("2"));
    bool ok = true;
    // Example: "all" gives -1 and "3" gives 3; "-1" written out is rejected by the second test, so
    // only the word all yields -1, and values above the qint32 maximum are rejected before the
    // cast.
    const qint64 number = level == QLatin1String("all") ? -1 : level.toLongLong(&ok);
    if (!ok || number < -1 || (number == -1 && level != QLatin1String("all")) ||
        number > std::numeric_limits<qint32>::max()) {
        *error = QStringLiteral("--level takes a level number (0 or more) or all");
        return false;
    }
    *deepestLevel = static_cast<qint32>(number);
    const QString kindName = commandLine.Value("kind", QStringLiteral("folder"));
    if (kindName == QLatin1String("folder"))
        *kind = ITEM_FOLDER;
    else if (kindName == QLatin1String("file"))
        *kind = ITEM_FILE;
    else if (kindName == QLatin1String("any"))
        *kind = -1;
    else {
        *error = QStringLiteral("--kind takes folder, file or any");
        return false;
    }
    return true;
}
