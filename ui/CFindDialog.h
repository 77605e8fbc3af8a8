#pragma once
// CFindDialog: the find panel of the main window, a non-modal dialog owned by it.
//
// The panel is the form of a query: it turns its controls into a TSearchQuery and searches every
// open catalog as the user types. After a short pause the query runs in the background (CFindRunner:
// on a snapshot of the item list, on a worker thread of its own), so a catalog of millions of
// records never freezes the window; the hits show in a results view (CResultsView).
//
// Stale results are never shown: a new search or a change of the catalogs cancels the running
// search, whose result is then dropped on arrival. Hits carry POSITIONs into the item list, so on
// CatalogsChanged the results are cleared at once, before any of them could be used, and the
// query runs again on a new snapshot.
//
// Activating a hit (double-click or Enter) asks the main window to show it (SelectRecord).

#include "model/search.h"
#include "ui/CFindLibraryScope.h"
#include "ui/CFindResultsModel.h"
#include "ui/CFindRunner.h"
#include "ui/CResultsView.h"

#include <QDialog>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

class CQuandrelDlg;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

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
    bool IsSearching() const { return m_pRunner->IsRunning() || m_timerSearch.isActive(); }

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
    CResultsView* m_listResults = nullptr;
    CStatusLine* m_labelStatus = nullptr;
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
    void CreateControls();
    // Columns as wide as their longest value; the name takes the spare width.
    void FitResultColumns();
    // Shows the outcome of the current search (on the window's thread).
    void OnResult(TFindResult&& result);
    void OnQueryChanged();
    void OnCatalogsChanged();
    void OnHitActivated(const QModelIndex& index, const TSearchHit& hit);
    void StartSearch();
    // Stops the running search, if any: its result will be dropped.
    void CancelSearch();
    void ShowOutcome(const QString& text, bool bError);
    void ClearResults();
    // The search ends without hits: none are shown, `text` says why (or nothing for an empty query).
    void EndWithoutHits(const QString& text, bool bError);

    CQuandrelDlg* m_pOwner;
    QTimer m_timerSearch;   // the typing pause
    QTimer m_timerBusy;     // shows "Searching..." when a search takes long
    bool m_bStale = false;  // the catalogs changed while the panel was hidden
    bool m_bPlaced = false; // has a place: restored from the settings, or chosen once
    bool m_bScoped = false;
    std::vector<TLibraryRef> m_libraryRefs; // of the library hits shown, in list order
    QSet<POSITION> m_scope; // when scoped, the records the hits are limited to
    // Declared last, so that its worker stops before the members the outcome reaches go.
    std::unique_ptr<CFindRunner> m_pRunner;
};
