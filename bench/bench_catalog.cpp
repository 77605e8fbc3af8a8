// Catalog file save and load against `xmllint --noout` and `cp` of the same file, in one run.
//
//   bench_catalog run N DIR   generate N records, save them into DIR/catalog.xml, time the save
//                             (and the fsync in it), xmllint, cp and the load (each best of three;
//                             every load in a fresh process so that its memory is its own) and
//                             print the figures beside their targets
//   bench_catalog load FILE [tinyxml]  load FILE once (with the TinyXML reader alone) and print:
//                             seconds records rss-before rss-after peak heap-before heap-after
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

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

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

// Bytes the allocator has handed out and not taken back.
long long HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

int Load(const QString& path, bool tinyXmlOnly)
{
    const long long rssBefore = StatusBytes("VmRSS");
    const long long heapBefore = HeapInUse();
    CItemList list;
    CReadOptions options;
    options.tinyXmlOnly = tinyXmlOnly;
    QElapsedTimer timer;
    timer.start();
    const CReadResult result = ReadCatalogFile(list, path, {}, options);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (result.outcome != ReadOutcome::Accepted)
        return 1;
    std::printf("%.6f %d %lld %lld %lld %lld %lld\n", seconds, list.GetCount(), rssBefore,
                static_cast<long long>(StatusBytes("VmRSS")), static_cast<long long>(StatusBytes("VmHWM")),
                heapBefore, HeapInUse());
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

template <class F>
double BestOfThree(F&& f)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, f());
    return best;
}

// The fsync that ends a save, timed by itself: the same bytes written without it, then synced.
double TimeSync(const QByteArray& bytes, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size())
        std::exit(1);
    QElapsedTimer timer;
    timer.start();
    ::fsync(fd);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    return seconds;
}

struct CLoadFigures {
    double seconds = 1e9;
    int records = 0;
    long long rssBefore = 0, rssAfter = 0, peak = 0, heapBefore = 0, heapAfter = 0;
};

CLoadFigures TimeLoad(const QString& self, const QString& path, int runs, bool tinyXmlOnly)
{
    CLoadFigures best;
    for (int i = 0; i < runs; ++i) {
        QByteArray output;
        QStringList arguments = {QStringLiteral("load"), path};
        if (tinyXmlOnly)
            arguments << QStringLiteral("tinyxml");
        TimeProcess(self, arguments, &output);
        CLoadFigures run;
        if (std::sscanf(output.constData(), "%lf %d %lld %lld %lld %lld %lld", &run.seconds, &run.records,
                        &run.rssBefore, &run.rssAfter, &run.peak, &run.heapBefore, &run.heapAfter) != 7)
            std::exit(1);
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

int Run(int count, const QString& dir, const QString& self)
{
    const QString path = dir + QStringLiteral("/catalog.xml");
    CItemList list;
    Generate(list, count);

    const double save = BestOfThree([&] {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!WriteCatalogFile(list, path, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            std::exit(1);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    });
    const QByteArray bytes = FormatCatalogFile(list);
    const QString unsynced = dir + QStringLiteral("/unsynced.xml");
    const double sync = BestOfThree([&] { return TimeSync(bytes, unsynced); });
    QFile::remove(unsynced);
    list.RemoveAll();

    const double xmllint = BestOfThree([&] { return TimeProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}); });
    const QString copy = dir + QStringLiteral("/copy.xml");
    const double cp = BestOfThree([&] { return TimeProcess(QStringLiteral("cp"), {path, copy}); });
    QFile::remove(copy);

    const CLoadFigures load = TimeLoad(self, path, 3, false);
    const CLoadFigures tinyXml = TimeLoad(self, path, 1, true);
    if (load.records != count || tinyXml.records != count) {
        std::fprintf(stderr, "loaded %d records of %d\n", load.records, count);
        return 1;
    }

    // The list itself: the heap its records hold once the load is done (the allocator's bytes in
    // use after the load minus before it). What the load takes beyond that at its peak is the
    // reader's own memory.
    const double mib = 1 << 20;
    const double listBytes = static_cast<double>(load.heapAfter - load.heapBefore);
    const double peakBeyondList = (static_cast<double>(load.peak - load.rssBefore) - listBytes) / count;
    const double resident = static_cast<double>(load.rssAfter - load.rssBefore) / count;
    std::printf("catalog of %d records, %.1f MiB\n", count, static_cast<double>(bytes.size()) / mib);
    std::printf("  xmllint --noout  %8.3f s\n", xmllint);
    std::printf("  cp               %8.3f s\n", cp);
    std::printf("  save             %8.3f s   %5.2f x xmllint (target <= 0.4); fsync %.3f s of it (%.0f %%)\n", save,
                save / xmllint, sync, 100 * sync / save);
    std::printf("  load             %8.3f s   %5.2f x xmllint (target <= 0.5); TinyXML reader alone %.3f s\n",
                load.seconds, load.seconds / xmllint, tinyXml.seconds);
    std::printf("  load + save      %8.3f s   %5.2f x (xmllint + cp) (target <= 1)\n", load.seconds + save,
                (load.seconds + save) / (xmllint + cp));
    std::printf("  load peak memory %8.1f MiB above the %.1f MiB before it; the list itself %.1f MiB (heap in use"
                " after the load minus before); beyond it %.0f bytes per record (target <= 130)\n",
                static_cast<double>(load.peak - load.rssBefore) / mib, static_cast<double>(load.rssBefore) / mib,
                listBytes / mib, peakBeyondList);
    std::printf("  resident after the load %.0f bytes per record (target <= 110); the list's heap %.0f bytes"
                " per record\n",
                resident, listBytes / count);
    QStringList missed;
    if (save / xmllint > 0.4)
        missed << QStringLiteral("save");
    if (load.seconds / xmllint > 0.5)
        missed << QStringLiteral("load");
    if (load.seconds + save > xmllint + cp)
        missed << QStringLiteral("load + save");
    if (peakBeyondList > 130)
        missed << QStringLiteral("peak memory");
    if (resident > 110)
        missed << QStringLiteral("resident memory");
    std::printf("  targets %s\n", missed.isEmpty() ? "met" : qPrintable(QStringLiteral("NOT met: ") + missed.join(QStringLiteral(", "))));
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
    if ((args.size() == 3 || args.size() == 4) && args[1] == QLatin1String("load"))
        return Load(args[2], args.size() == 4 && args[3] == QLatin1String("tinyxml"));
    if (args.size() == 4 && args[1] == QLatin1String("run"))
        return Run(args[2].toInt(), args[3], QCoreApplication::applicationFilePath());
    if (args.size() == 4 && args[1] == QLatin1String("write"))
        return Write(args[2].toInt(), args[3]);
    std::fprintf(stderr,
                 "usage: bench_catalog run N DIR | bench_catalog load FILE [tinyxml] | bench_catalog write N FILE\n");
    return 2;
}
