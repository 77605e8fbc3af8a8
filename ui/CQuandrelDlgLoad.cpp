// CQuandrelDlg: reading catalog files. A read runs on a worker thread while the window keeps
// painting, its input held, with a progress box once it takes a while; its end makes the nodes
// of the records read, or gives the document's message for a file that was rejected.

#include "ui/CQuandrelDlg.h"

#include "model/catalog_file.h"
#include "platform/textformat.h"
#include "ui/CCatalogRead.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace
{

constexpr int kLoadProgressTickMs = 100;

// "Please wait..." while a long read runs: the file and the bytes of it read so far. It cannot
// be closed; it goes when the read ends.
class CLoadProgressDlg final : public QDialog
{
  public:
    // With `cancel`, a Cancel button sets it: the read stops and the load is abandoned.
    CLoadProgressDlg(QWidget* parent, const QString& path, std::atomic<bool>* cancel) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Please wait..."));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        auto* group = new QGroupBox(this);
        auto* form = new QFormLayout(group);
        auto* file = new QLabel(QDir::toNativeSeparators(path));
        file->setTextFormat(Qt::PlainText);
        m_bytes = new QLabel;
        form->addRow(QStringLiteral("Reading:"), file);
        form->addRow(QStringLiteral("Size:"), m_bytes);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(group);
        if (cancel) {
            auto* button = new QPushButton(QStringLiteral("Cancel"), this);
            button->setObjectName(QStringLiteral("cancelLoad"));
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, this, [this, button, cancel] {
                *cancel = true;
                button->setEnabled(false);
                m_bytes->setText(QStringLiteral("Stopping..."));
            });
            layout->addWidget(button, 0, Qt::AlignRight);
        }
    }
    void ShowBytes(qint64 read, qint64 total)
    {
        m_bytes->setText(FormatSizeGrouped(read) + QStringLiteral(" of ") + FormatSizeGrouped(total) +
                         QStringLiteral(" bytes"));
    }

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void reject() override {}

  private:
    QLabel* m_bytes = nullptr;
};

} // namespace

// The records of a damaged file up to the damage: the sizes of catalogs, disks and folders as
// written count what the missing part held, so they are added up again from the files read.
static void RecomputeTotals(CItemList& list, POSITION first)
{
    struct COpen {
        POSITION position;
        qint32 level;
        qint64 total;
    };
    std::vector<COpen> open;
    const auto close = [&list, &open] {
        const COpen done = open.back();
        open.pop_back();
        TItem record = list.GetAt(done.position);
        record.size = done.total;
        list.SetAt(done.position, record);
        if (!open.empty())
            open.back().total += done.total;
    };
    for (POSITION pos = first; pos; pos = list.Next(pos)) {
        const TItem& item = list.GetAt(pos);
        while (!open.empty() && open.back().level >= item.level)
            close();
        if (item.kind == ITEM_FILE) {
            if (!open.empty())
                open.back().total += item.size;
        } else {
            open.push_back({pos, item.level, 0});
        }
    }
    while (!open.empty())
        close();
}

void CQuandrelDlg::WaitForRead(CCatalogRead& read, bool bCancellable)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<QWidget*> held = HoldWindow(nullptr);
    m_bLoading = true;

    // The window's own event loop runs while the worker reads, so it keeps painting and its
    // timers fire; the worker's end quits the loop (a queued call, so it cannot come too early).
    QEventLoop loop;
    if (!read.IsStarted())
        read.Start();
    if (QThread* worker = read.Worker())
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    std::unique_ptr<CLoadProgressDlg> progressDlg;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        // Also the end of a read that finished while the loop was being connected.
        if (read.IsFinished())
            loop.quit();
        if (!progressDlg) {
            if (clock.elapsed() < m_nLoadProgressDelayMs)
                return;
            progressDlg =
                std::make_unique<CLoadProgressDlg>(this, read.Path(), bCancellable ? read.CancelFlag() : nullptr);
            progressDlg->show();
        }
        progressDlg->ShowBytes(read.BytesRead(), read.BytesTotal());
    });
    tick.start(kLoadProgressTickMs);
    // A read that ended before the loop was connected has nothing left to wait for.
    if (!read.IsFinished())
        loop.exec();
    read.Wait();
    tick.stop();
    progressDlg.reset();

    m_bLoading = false;
    ReleaseWindow(held);
    QApplication::restoreOverrideCursor();
}

bool CQuandrelDlg::LoadCatalogFile(const QString& path, bool* pGoOn)
{
    CCatalogRead read(path, m_pfnBeforeRead);
    WaitForRead(read, false);
    const CReadResult result = read.Result();
    // The records read go to the end of the list; their positions (result.first among them)
    // stay valid through the move. A rejected file read none.
    m_itemList.SpliceAfter(nullptr, read.Records());
    if (!FinishCatalogRead(result, path, pGoOn))
        return false;
    m_document.FileLoaded(path, read.Stamp());
    return true;
}

bool CQuandrelDlg::FinishCatalogRead(const CReadResult& result, const QString& path, bool* pGoOn)
{
    if (result.outcome != ReadOutcome::Accepted) {
        const int answer = Ask(CCatalogDocument::LoadFailed(path, result.reason, pGoOn != nullptr));
        if (pGoOn)
            *pGoOn = answer == IDYES;
        return false;
    }
    if (result.damaged && result.first)
        RecomputeTotals(m_itemList, result.first);
    // Nodes for this file's records only; what was open keeps its nodes.
    m_startAtCatalog = nullptr; // the selection moves into a loaded catalog: count on from it
    if (result.first && !BuildCatalogNodesOrUndo(result.first)) {
        Ask(CCatalogDocument::LoadOutOfMemory());
        return false;
    }
    m_document.SetModified(false);
    if (result.damaged) {
        m_document.LoadedDamaged();
        Ask(CCatalogDocument::DamagedRead(result.recordsRead));
    }
    Q_EMIT CatalogsChanged();
    return true;
}

bool CQuandrelDlg::BuildCatalogNodesOrUndo(POSITION first)
{
    const int roots = m_tree->topLevelItemCount();
    try {
        BuildCatalogNodes(first);
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory: the nodes and records of this read go again, so the window shows what
        // it showed before.
        const QSignalBlocker blocker(m_tree);
        while (m_tree->topLevelItemCount() > roots)
            DeleteTreeNode(m_tree->topLevelItem(m_tree->topLevelItemCount() - 1));
        const POSITION last = m_itemList.Prev(first);
        while (m_itemList.GetTailPosition() != last)
            m_itemList.RemoveAt(m_itemList.GetTailPosition());
        return false;
    }
}
