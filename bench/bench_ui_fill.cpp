// Filling the contents list with the contents of one folder of 200,000 files (plus a few
// sub-folders): the fill alone, and the fill with the view laid out and painted. Sorting that
// list by each column, with the view painted again.
//
//     bench_ui_fill [benchmark options]      (QT_QPA_PLATFORM=offscreen when no display)

#include "platform/filetime.h"
#include "ui/CQuandrelDlg.h"

#include <QApplication>
#include <QTreeView>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kFiles = 200000;
constexpr int kFolders = 20;

QApplication* g_app = nullptr;

struct CFixture {
    std::unique_ptr<CQuandrelDlg> dlg;
    QTreeWidgetItem* disk = nullptr;
    QTreeWidgetItem* folder = nullptr;
};

CFixture& Fixture()
{
    static CFixture fixture = [] {
        CFixture f;
        f.dlg = std::make_unique<CQuandrelDlg>();
        CItemList& list = f.dlg->m_itemList;
        static const char* const kExtensions[] = {"txt", "jpg",  "png", "pdf", "doc", "mp3", "flac", "cpp",
                                                  "h",   "html", "xml", "zip", "gz",  "JPG", "",     "iso"};
        auto add = [&list](qint32 level, qint32 kind, const QString& name, qint64 size) {
            TItem item;
            item.name = name;
            item.kind = kind;
            item.level = level;
            item.size = size;
            item.time = FileTimeFromUnix(1600000000 + size, 0);
            list.AddTail(item);
        };
        add(0, ITEM_CATALOG, QStringLiteral("Bench"), 0);
        add(1, ITEM_DISK, QStringLiteral("Disk 001"), 0);
        add(2, ITEM_FOLDER, QStringLiteral("big"), 0);
        for (int i = 0; i < kFolders; ++i) {
            add(3, ITEM_FOLDER, QStringLiteral("sub%1").arg(i), 1);
            add(4, ITEM_FILE, QStringLiteral("inner%1.dat").arg(i), 1);
        }
        for (int i = 0; i < kFiles; ++i) {
            const char* ext = kExtensions[i % std::size(kExtensions)];
            QString name = QStringLiteral("file%1").arg(i, 6, 10, QLatin1Char('0'));
            if (*ext)
                name += QLatin1Char('.') + QString::fromLatin1(ext);
            add(3, ITEM_FILE, name, 1000 + i);
        }
        f.dlg->BuildCatalogNodes(list.GetHeadPosition());
        f.disk = f.dlg->m_tree->topLevelItem(0)->child(0);
        f.folder = f.disk->child(0);
        f.dlg->show();
        QCoreApplication::processEvents();
        return f;
    }();
    return fixture;
}

// Selecting the folder fills the list; selecting the disk between runs empties it again.
void Fill(CFixture& f)
{
    f.dlg->SelectNode(f.folder);
}

void Reset(CFixture& f)
{
    f.dlg->SelectNode(f.disk);
    QCoreApplication::processEvents();
}

void BM_FillContentsList(benchmark::State& state)
{
    CFixture& f = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Reset(f);
        state.ResumeTiming();
        Fill(f);
    }
    if (f.dlg->m_listModel->rowCount() != kFiles + kFolders)
        state.SkipWithError("wrong row count");
    state.counters["rows"] = f.dlg->m_listModel->rowCount();
}
BENCHMARK(BM_FillContentsList)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FillAndShow(benchmark::State& state)
{
    CFixture& f = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Reset(f);
        state.ResumeTiming();
        Fill(f);
        // The view lays the rows out and paints the visible ones.
        f.dlg->m_list->repaint();
        QCoreApplication::processEvents();
    }
    if (f.dlg->m_listModel->rowCount() != kFiles + kFolders)
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_FillAndShow)->Unit(benchmark::kMillisecond)->Iterations(10);

// Sorts the filled folder by one column (from the catalog's order) and paints the view.
void BM_SortAndShow(benchmark::State& state)
{
    CFixture& f = Fixture();
    const int column = static_cast<int>(state.range(0));
    f.dlg->SelectNode(f.folder);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        f.dlg->m_listModel->SortRows(-1, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        f.dlg->m_listModel->SortRows(column, column == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        f.dlg->m_list->repaint();
        QCoreApplication::processEvents();
    }
    if (f.dlg->m_listModel->rowCount() != kFiles + kFolders)
        state.SkipWithError("wrong row count");
}
// Columns: 0 name, 1 extension, 2 size, 3 date.
BENCHMARK(BM_SortAndShow)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    Fixture().dlg.reset();
    benchmark::Shutdown();
    return 0;
}
