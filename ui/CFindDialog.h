#pragma once
// CFindDialog: the find panel of the main window, a non-modal dialog owned by it.
//
// The panel turns its controls into a TSearchQuery and searches every open catalog as the user
// types: after a short pause the query runs on a snapshot of the item list on a private worker
// thread, so a catalog of millions of records never freezes the window. The snapshot is taken on
// the user-interface thread and reused by every query until the catalogs change.
//
// Stale results are never shown. Each search carries a generation number; starting a new search
// or a change of the catalogs raises the number and cancels the running search, and a result
// whose number is not the current one is dropped on arrival. Hits carry POSITIONs into the item
// list, so on CatalogsChanged the results are cleared at once, before any of them could be used,
// and the query runs again on a new snapshot.
//
// Activating a hit (double-click or Enter) asks the main window to show it (SelectRecord).

#include "model/search.h"
#include "ui/CFindLibraryScope.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CFindWorker;
class CQuandrelDlg;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// Columns of the results list.
enum : int {
    FIND_COLUMN_NAME = 0,
    FIND_COLUMN_PATH = 1,
    FIND_COLUMN_DISK = 2,
    FIND_COLUMN_CATALOG = 3,
    FIND_COLUMN_SIZE = 4,
    FIND_COLUMN_DATE = 5,
    FIND_COLUMN_COUNT = 6,
};

// The hits of the last search, in list order. Texts are made when a view asks for them, so a
// result of any size is shown at once. The POSITIONs are only as fresh as the search's snapshot:
// the owner clears the model whenever the catalogs change.
class CFindResultsModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    explicit CFindResultsModel(QObject* parent = nullptr);

    // Both return the hits they replace, for the caller to free where it suits (a large result
    // takes a while to free).
    std::vector<TSearchHit> SetHits(std::vector<TSearchHit>&& hits);
    std::vector<TSearchHit> Clear();
    // The hit shown in `row` (sorted or not).
    const TSearchHit& HitAt(int row) const { return m_hits.at(m_shown.at(static_cast<size_t>(row))); }
    // The place in list order of the hit shown in `row`.
    size_t HitIndexAt(int row) const { return static_cast<size_t>(m_shown.at(static_cast<size_t>(row))); }
    // Shows the hits sorted by `column` (folders first, equal ones in list order), or in list
    // order for column -1. Kept for the next search.
    void SortHits(int column, Qt::SortOrder order);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void ApplySort();

    std::vector<TSearchHit> m_hits; // in list order
    std::vector<int> m_shown;       // index into m_hits of each row
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Reads a size limit as typed: digits with an optional fraction, then an optional K, M, G or T
// (powers of 1024, either case) and an optional "B"; spaces around are ignored. Empty text is
// no limit (true, no value). False when the text is not a size or exceeds the 64-bit range.
bool ParseSizeLimit(const QString& text, std::optional<qint64>& value);

// What a results view shows of a hit in column FIND_COLUMN_* for a role (texts, the icon of the
// name), and the columns' headings; shared by every panel that lists records found.
QVariant FindHitData(const TSearchHit& hit, int column, int role);
QVariant FindColumnHeader(int section, Qt::Orientation orientation, int role);
// Makes `view` a results view: one whole row selected at a time, no editing, small icons, the
// columns' widths. Returns the sum of the widths.
int SetUpFindResultsView(QTreeView* view);
// Shows `text` in a panel's status line, in red for an error.
void ShowFindStatus(QLabel* label, const QString& text, bool bError);

class CFindDialog : public QDialog
{
    Q_OBJECT

  public:
    // Pause after the last keystroke before the query runs, in milliseconds.
    static constexpr int TYPING_PAUSE_MS = 150;

    explicit CFindDialog(CQuandrelDlg* pOwner);
    ~CFindDialog() override;

    // Shows the panel, brings it to the front and puts the focus into the pattern. The first
    // time ever it opens beside the main window, later where the user left it.
    void Open();
    // Limits the hits to the records beneath `scope` (a catalog, disk or folder), named `label`
    // in the panel; none searches every open catalog. A change of the catalogs ends the limit.
    // A limit shows itself above the results with a "Search everywhere" button that ends it.
    void SetScope(POSITION scope, const QString& label);
    QString ScopeText() const;
    bool IsScoped() const { return m_bScoped; }

    // Keeps the panel's place and size and its mode, case and kind choices for the next run.
    void SaveSettings() const;
    // Where a panel of `size` goes beside `owner` (frame rectangles) on a screen's `available`
    // area: right of it when there is room, else left of it, else where it covers least.
    static QPoint PlaceBeside(const QRect& owner, QSize size, const QRect& available);
    // Runs the query of the controls now, without waiting for the typing pause.
    void SearchNow();
    // A search has been started (or is due) and its result has not arrived yet.
    bool IsSearching() const { return m_bSearching || m_timerSearch.isActive(); }

    // The query the controls describe; false with *pError set when a limit cannot be read.
    bool ReadQuery(TSearchQuery& query, QString* pError) const;
    // The hit count ("1,234 hits", "1 hit", "No hits"), the error of the query, or empty.
    QString StatusText() const;

    // Controls (owned by the panel).
    QLineEdit* m_editPattern = nullptr;
    QComboBox* m_comboMode = nullptr; // index = SEARCH_MODE_*
    QCheckBox* m_checkMatchCase = nullptr;
    QComboBox* m_comboKind = nullptr; // index = SEARCH_KIND_*
    QLineEdit* m_editMinSize = nullptr;
    QLineEdit* m_editMaxSize = nullptr;
    QCheckBox* m_checkFrom = nullptr;
    QDateEdit* m_dateFrom = nullptr;
    QCheckBox* m_checkTo = nullptr;
    QDateEdit* m_dateTo = nullptr;
    QTreeView* m_listResults = nullptr;
    QLabel* m_labelStatus = nullptr;
    QLabel* m_labelScope = nullptr;
    QPushButton* m_buttonEverywhere = nullptr; // shown while the hits are limited: ends the limit
    QPushButton* m_buttonClose = nullptr;
    CFindResultsModel* m_resultsModel = nullptr;
    CFindLibraryScope* m_libraryScope = nullptr; // the open catalogs or the catalog library

  Q_SIGNALS:
    // The panel shows the outcome of the current query: its hits, its error, or nothing for an
    // empty query. Not sent for dropped (stale or cancelled) searches.
    void SearchFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct TResult {
        quint64 nGeneration = 0; // of the search that found the hits
        std::vector<TSearchHit> hits;
        QString strError; // the search failed (pattern too complex, out of memory); no hits then
        bool bLibrary = false;          // hits of the catalog library, from files not loaded
        std::vector<TLibraryRef> refs;  // with bLibrary, where each hit came from
    };

    // Takes the worker's latest result (posted by the worker thread once it is ready).
    Q_INVOKABLE void OnResultReady();

    void CreateControls();
    // Columns as wide as their longest value; the name takes the spare width.
    void FitResultColumns();
    void OnQueryChanged();
    void OnCatalogsChanged();
    void OnHitActivated(const QModelIndex& index);
    void StartSearch();
    // Stops the running search, if any: its result will be dropped.
    void CancelSearch();
    void ShowOutcome(const QString& text, bool bError);
    void ClearResults();
    // Frees old hits or an old snapshot on the worker thread, keeping the window responsive.
    template <class T> void DisposeInBackground(T&& value);

    CQuandrelDlg* m_pOwner;
    QTimer m_timerSearch;                              // the typing pause
    QTimer m_timerBusy;                                // shows "Searching..." when a search takes long
    std::shared_ptr<const CSearchSnapshot> m_snapshot; // none until needed or after a change
    std::shared_ptr<std::atomic<bool>> m_cancel;       // flag of the running search
    quint64 m_nGeneration = 0;
    bool m_bSearching = false;
    bool m_bStale = false; // the catalogs changed while the panel was hidden
    bool m_bPlaced = false;
    bool m_bScoped = false;
    std::vector<TLibraryRef> m_libraryRefs; // of the library hits shown, in list order
    QSet<POSITION> m_scope; // when scoped, the records the hits are limited to // has a place: restored from the settings, or chosen once

    std::mutex m_resultMutex;
    std::optional<TResult> m_readyResult; // written by the worker, taken by OnResultReady
    // One thread: searches run one after another, and a cancelled one ends within a few
    // thousand records. Declared last, so that it stops before the members it uses go.
    std::unique_ptr<CFindWorker> m_pWorker;
};
