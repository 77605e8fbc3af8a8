// Opening a catalog file of 1,000,000 records in the window (file read, tree built, first paint)
// against ReadCatalogFile alone for the same file.
//
//     bench_ui_load [benchmark options]      (QT_QPA_PLATFORM=offscreen when no display)

#include "model/catalog_file.h"
#include "platform/filetime.h"
#include "ui/CQuandrelDlg.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace
{

// The tree is 20 disks of 500 folders of 99 files; kRecords counts the catalog record, then each
// disk, folder and file record: 1 + 20 × (1 + 500 × (1 + 99)) = 1 + 20 × 50001 = 1,000,021.
constexpr int kDisks = 20;
constexpr int kFoldersPerDisk = 500;
constexpr int kFilesPerFolder = 99;
constexpr int kRecords = 1 + kDisks * (1 + kFoldersPerDisk * (1 + kFilesPerFolder));

// The catalog file, written once.
const QString& CatalogPath()
{
    // Static, so the temporary folder and the file in it last until the process ends, and both
    // benchmarks read the same file.
    static QTemporaryDir dir;
    // A function-local static is initialized on the first call only, so the million records are
    // built and written once. A failed write leaves the path empty, so every later read fails and
    // the benchmarks report an error.
    static const QString path = [] {
        CItemList list(4096);
        // Records are appended in tree order with explicit levels: catalog 0, disk 1, folder 2,
        // file 3. The time is derived from the size, so the files of a folder differ in date as
        // well.
        auto add = [&list](qint32 level, qint32 kind, const QString& name, qint64 size) {
            list.AddTail(TItem{name, kind, level, size, FileTimeFromUnix(1600000000 + size, 0)});
        };
        add(0, ITEM_CATALOG, QStringLiteral("Bench"), 0);
        for (int d = 0; d < kDisks; ++d) {
            // Disk numbers are padded to three digits, from "Disk 001" to "Disk 020".
            add(1, ITEM_DISK, QStringLiteral("Disk %1").arg(d + 1, 3, 10, QLatin1Char('0')), 0);
            for (int f = 0; f < kFoldersPerDisk; ++f) {
                add(2, ITEM_FOLDER, QStringLiteral("folder%1").arg(f), 0);
                for (int i = 0; i < kFilesPerFolder; ++i)
                    add(3, ITEM_FILE, QStringLiteral("file%1.dat").arg(i), 1000 + i);
            }
        }
        const QString p = dir.filePath(QStringLiteral("big.xml"));
        if (!WriteCatalogFile(list, p))
            return QString();
        return p;
    }();
    return path;
}

void BM_ReadCatalogFile(benchmark::State& state)
{
    const QString& path = CatalogPath();
    for (auto _ : state) {
        // A fresh list for each iteration, so every timed read starts from an empty list.
        CItemList list(4096);
        const CReadResult result = ReadCatalogFile(list, path);
        // Checking and freeing the million records are kept out of the timing; only
        // ReadCatalogFile is measured.
        state.PauseTiming();
        if (result.outcome != ReadOutcome::Accepted || list.GetCount() != kRecords)
            state.SkipWithError("wrong read");
        list.RemoveAll();
        state.ResumeTiming();
    }
}
// A fixed three iterations, since each one reads a million records.
BENCHMARK(BM_ReadCatalogFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Load through the window's own entry, then the tree and the list painted.
void BM_OpenInWindow(benchmark::State& state)
{
    const QString& path = CatalogPath();
    // One window serves every iteration; showing it and handling its events before the loop keeps
    // the first show out of the timings.
    CQuandrelDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Closing the previous iteration's catalogs is not timed, so each timed load starts from
        // an empty window.
        state.PauseTiming();
        dlg.CloseAllCatalogs();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        dlg.LoadFiles({path});
        // repaint paints at once, and processEvents then handles what the load queued, so the
        // first paint falls inside the timing.
        dlg.repaint();
        QCoreApplication::processEvents();
    }
    // Checked once, after the last iteration: the list must hold every record, and the tree must
    // have a single top-level item, the one catalog.
    if (dlg.m_itemList.GetCount() != kRecords || dlg.m_tree->topLevelItemCount() != 1)
        state.SkipWithError("wrong load");
    dlg.CloseAllCatalogs();
}
BENCHMARK(BM_OpenInWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is chosen only when no platform is set and neither an X nor a Wayland
    // display is available.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication must exist before the benchmarks build widgets; benchmark::Initialize then
    // takes out its own options, so whatever remains is reported as unrecognized.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
