#pragma once
// CFindRunner: runs the find panel's searches off the window's thread, one after another on a
// worker thread of its own, and hands the current search's outcome back on the window's thread.
//
// A search of the open catalogs runs on a snapshot of the item list, taken on the window's thread
// by the first search that needs one and reused until DropSnapshot (the catalogs changed, or the
// panel hides). A search of the catalog library reads its files on the worker. Starting a search
// or Cancel makes the running one stale: its result is dropped on arrival, never handed over.

#include "model/search.h"
#include "ui/CFindLibraryScope.h"
#include "ui/CResultHandOver.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class CFindWorker;

// The outcome of a search.
struct TFindResult {
    std::vector<TSearchHit> hits;
    QString strError; // the search failed (pattern too complex, out of memory); no hits then
    bool bLibrary = false;         // hits of the catalog library, from files not loaded
    std::vector<TLibraryRef> refs; // with bLibrary, where each hit came from
};

class CFindRunner : public QObject
{
    Q_OBJECT

  public:
    // `onResult` receives the outcome of the current search, on the window's thread.
    explicit CFindRunner(std::function<void(TFindResult&& result)> onResult);
    // Cancels the running search and waits for the worker, which ends within a few thousand
    // records; no outcome is handed over after this.
    ~CFindRunner() override;

    // Searches the open catalogs of `list` (read here, on its own thread) with `matcher`.
    void SearchCatalogs(const CItemList& list, const CSearchMatcher& matcher);
    // Searches the catalog files of the library `folder` with `query`.
    void SearchLibrary(const QString& folder, const TSearchQuery& query);
    // Stops the running search, if any: its result will be dropped.
    void Cancel() { m_handOver.Cancel(); }
    // A search has been started and its outcome has not been handed over yet.
    bool IsRunning() const { return m_handOver.IsRunning(); }
    // Lets go of the snapshot (freed on the worker); the next search takes a new one.
    void DropSnapshot() { Dispose(std::move(m_snapshot)); }

    // Frees old hits or an old snapshot on the worker thread, keeping the window responsive.
    template <class T> void Dispose(T&& value)
    {
        // Held by a shared pointer so that the job stays copyable; the job holds the only reference.
        auto held = std::make_shared<std::decay_t<T>>(std::move(value));
        value = std::decay_t<T>();
        Post([held = std::move(held)]() mutable { held.reset(); });
    }

  private:
    // Takes the worker's latest result (posted by the worker thread once it is ready).
    Q_INVOKABLE void OnResultReady();
    void Post(std::function<void()> job);
    // On the worker: keeps the result for OnResultReady and wakes the window's thread.
    void Deliver(quint64 nGeneration, TFindResult&& result);

    std::function<void(TFindResult&&)> m_onResult;
    std::shared_ptr<const CSearchSnapshot> m_snapshot; // none until needed or after a drop
    CResultHandOver<TFindResult> m_handOver;
    // One thread: searches run one after another, and a cancelled one ends within a few
    // thousand records. Declared last, so that it stops before the members it uses go.
    std::unique_ptr<CFindWorker> m_pWorker;
};
