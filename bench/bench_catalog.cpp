// Catalog file save and load against `xmllint --noout` on the same file, in one run.
//
//   bench_catalog run N DIR   generate N records, save them into DIR/catalog.xml, time the save,
//                             xmllint and the load (each best of three; every load in a fresh
//                             process so that its peak memory is its own) and print the ratios
//   bench_catalog load FILE   load FILE once and print: seconds records rss-before peak
//   bench_catalog write N FILE  generate N records and save them into FILE

#include "model/catalog_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"), in bytes.
qint64 StatusBytes(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Catalogs of disks of nested folders and files, with names of 10 to 25 characters.
void Generate(CItemList& list, int count)
{
    static const char* const words[] = {"holiday", "report", "music", "track", "photo", "backup",
                                        "draft", "invoice", "Caf\xC3\xA9", "notes", "archive", "scan"};
    static const char* const extensions[] = {".jpg", ".mp3", ".txt", ".pdf", ".odt", ".flac"};
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto name = [&](bool folder) {
        QString text = QString::fromUtf8(words[next() % 12]) + QLatin1Char(' ') +
                       QString::fromUtf8(words[next() % 12]) + QString::number(next() % 1000);
        if (!folder)
            text += QLatin1String(extensions[next() % 6]);
        return text;
    };
    int made = 0;
    const auto add = [&](const QString& n, qint32 kind, qint32 level, qint64 size) {
        TItem item;
        item.name = n;
        item.kind = kind;
        item.level = level;
        item.size = size;
        item.time = 128557448800000000LL + static_cast<qint64>(next()) * 10000000LL;
        list.AddTail(item);
        ++made;
    };
    for (int c = 0; made < count; ++c) {
        add(QStringLiteral("Catalog %1").arg(c + 1), 2, 0, 0);
        for (int d = 0; d < 20 && made < count; ++d) {
            add(QStringLiteral("Disk %1").arg(d + 1, 3, 10, QLatin1Char('0')), 3, 1, 0);
            for (int f = 0; f < 50 && made < count; ++f) {
                add(name(true), 1, 2, next());
                for (int s = 0; s < 3 && made < count; ++s) {
                    add(name(true), 1, 3, next());
                    for (int i = 0; i < 20 && made < count; ++i)
                        add(name(false), 0, 4, next() % 100000000);
                }
            }
        }
    }
}

int Load(const QString& path)
{
    const qint64 before = StatusBytes("VmRSS");
    CItemList list;
    QElapsedTimer timer;
    timer.start();
    const CReadResult result = ReadCatalogFile(list, path);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (result.outcome != ReadOutcome::Accepted)
        return 1;
    std::printf("%.6f %d %lld %lld\n", seconds, list.GetCount(), static_cast<long long>(before),
                static_cast<long long>(StatusBytes("VmHWM")));
    return 0;
}

double TimeProcess(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        std::exit(1);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (output)
        *output = process.readAllStandardOutput();
    return seconds;
}

int Run(int count, const QString& dir, const QString& self)
{
    const QString path = dir + QStringLiteral("/catalog.xml");
    CItemList list;
    Generate(list, count);

    double save = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!WriteCatalogFile(list, path, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
        save = std::min(save, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    list.RemoveAll();

    double xmllint = 1e9;
    for (int i = 0; i < 3; ++i)
        xmllint = std::min(xmllint, TimeProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}));

    double load = 1e9;
    long long rssBefore = 0;
    long long peak = 0;
    int records = 0;
    for (int i = 0; i < 3; ++i) {
        QByteArray output;
        TimeProcess(self, {QStringLiteral("load"), path}, &output);
        double seconds = 0;
        if (std::sscanf(output.constData(), "%lf %d %lld %lld", &seconds, &records, &rssBefore, &peak) != 4)
            return 1;
        load = std::min(load, seconds);
    }
    if (records != count) {
        std::fprintf(stderr, "loaded %d records of %d\n", records, count);
        return 1;
    }

    const double fileMiB = static_cast<double>(QFile(path).size()) / (1 << 20);
    const double perRecord = static_cast<double>(peak - rssBefore) / count;
    std::printf("catalog of %d records, %.1f MiB\n", count, fileMiB);
    std::printf("  xmllint --noout  %8.3f s\n", xmllint);
    std::printf("  save             %8.3f s   %5.2f x xmllint (target <= 3)\n", save, save / xmllint);
    std::printf("  load             %8.3f s   %5.2f x xmllint (target <= 6)\n", load, load / xmllint);
    std::printf("  load peak memory %8.1f MiB  %5.0f bytes per record above the %.1f MiB before it (target <= 400);"
                " whole process %.0f bytes per record\n",
                static_cast<double>(peak - rssBefore) / (1 << 20), perRecord,
                static_cast<double>(rssBefore) / (1 << 20), static_cast<double>(peak) / count);
    const bool met = save / xmllint <= 3 && load / xmllint <= 6 && perRecord <= 400;
    std::printf("  targets %s\n", met ? "met" : "NOT met");
    return 0;  // the figures are the result; only a failed step is an error
}

// Only the generated catalog, for benchmarks of what is made from it.
int Write(int count, const QString& path)
{
    CItemList list;
    Generate(list, count);
    QString error;
    if (WriteCatalogFile(list, path, &error))
        return 0;
    std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("load"))
        return Load(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("run"))
        return Run(args[2].toInt(), args[3], QCoreApplication::applicationFilePath());
    if (args.size() == 4 && args[1] == QLatin1String("write"))
        return Write(args[2].toInt(), args[3]);
    std::fprintf(stderr,
                 "usage: bench_catalog run N DIR | bench_catalog load FILE | bench_catalog write N FILE\n");
    return 2;
}
