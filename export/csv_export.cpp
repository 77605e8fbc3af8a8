#include "export/csv_export.h"

#include "model/atomic_file.h"
#include "platform/ansi_text.h"

#include <new>

namespace {

// A field as written: unchanged, unless it holds ";", a double quote, CR or LF, which would add
// a column or a line; such a field is put in double quotes with each inner quote doubled.
QString CsvField(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            QString quoted = text;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            return QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    }
    return text;
}

}  // namespace

bool ExportCsv(const CItemList& list, const QString& path, qint32 deepestLevel, qint32 kind, QString* error)
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    try {
        QByteArray out;
        // Every line ends with CR LF, as a text-mode stream writes it; line ends inside a quoted
        // field are kept as they are.
        const auto writeLine = [&](const QString& line) {
            out += ToAnsiCodePage(line);
            out += "\r\n";
            if (out.size() >= (1 << 16)) {
                writer.Write(out);
                out.clear();
            }
        };
        writeLine(QStringLiteral("Index;Item;Size;Disk;Catalog"));
        const QChar separator = QLatin1Char(';');
        ForEachExportedRecord(list, deepestLevel, kind,
                              [&](qint32 index, const TItem& item, const QString& disk, const QString& catalog) {
                                  writeLine(QString::number(index) + separator + CsvField(item.name) + separator +
                                            QString::number(item.size) + separator + CsvField(disk) + separator +
                                            CsvField(catalog));
                              });
        writer.Write(out);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false;  // the writer is not committed: the target stays as it was
    }
    return writer.Commit(error);
}
