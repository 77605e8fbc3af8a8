#include "export/csv_export.h"

#include "model/catalog_file.h"
#include "platform/ansi_text.h"

#include <new>

bool ExportCsv(const CItemList& list, const QString& path, qint32 deepestLevel, qint32 kind, QString* error)
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    try {
        QByteArray out;
        // Every "\n" becomes CR LF, as a text-mode stream writes it.
        const auto writeLine = [&](QString line) {
            line.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            out += ToAnsiCodePage(line);
            if (out.size() >= (1 << 16)) {
                writer.Write(out);
                out.clear();
            }
        };
        writeLine(QStringLiteral("Index;Item;Size;Disk;Catalog\n"));
        const QChar separator = QLatin1Char(';');
        ForEachExportedRecord(list, deepestLevel, kind,
                              [&](qint32 index, const TItem& item, const QString& disk, const QString& catalog) {
                                  writeLine(QString::number(index) + separator + item.name + separator +
                                            QString::number(item.size) + separator + disk + separator + catalog +
                                            QLatin1Char('\n'));
                              });
        writer.Write(out);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false;  // the writer is not committed: the target stays as it was
    }
    return writer.Commit(error);
}
