#pragma once
// CDuplicatesDialog: the duplicates panel of the main window, a non-modal dialog owned by it.
//
// "&Find" groups the files of every open catalog, or of the node selected when it was pressed,
// by the chosen key. The grouping runs on a snapshot of the item list on a thread of its own, so
// the window stays usable; a newer run or a change of the catalogs cancels it, and a result that
// is not the latest one is dropped on arrival. Members carry POSITIONs, so the results are cleared
// as soon as the catalogs change, and the grouping runs again on a new snapshot while the panel
// shows.
//
// Activating a member shows it in the tree and the list (SelectRecord); Delete on a member deletes
// it as the contents list's Delete does, with the same question.

#include "model/duplicates.h"
#include "ui/CResultHandOver.h"
#include "ui/CResultsView.h"

#include <QAbstractItemModel>
#include <QDialog>

#include <optional>
#include <thread>
#include <vector>

class CQuandrelDlg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Scopes of the panel (index of its scope box).
enum : int {
    DUPLICATES_SCOPE_ALL = 0,
    DUPLICATES_SCOPE_SELECTED = 1,
};

// The groups as a two-level tree: a row per group (its count, size and waste across the row),
// under it a row per member in the columns of a results view (FIND_COLUMN_*).
class CDuplicatesModel final : public QAbstractItemModel
{
    Q_OBJECT

  public:
    explicit CDuplicatesModel(QObject* parent = nullptr);

    void SetGroups(std::vector<TDuplicateGroup>&& groups);
    void Clear();
    const std::vector<TDuplicateGroup>& Groups() const { return m_groups; }
    // The member a row shows; nullptr for a group row or an invalid index.
    const TSearchHit* MemberAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<TDuplicateGroup> m_groups;
};

class CDuplicatesDialog final : public QDialog
{
    Q_OBJECT

  public:
    explicit CDuplicatesDialog(CQuandrelDlg* pOwner);
    ~CDuplicatesDialog() override;

    // Shows the panel and brings it to the front.
    void Open();
    // Groups the files as the controls ask, in the background ("&Find").
    void OnFindNow();
    // A grouping has been started and its result has not arrived yet.
    bool IsSearching() const { return m_handOver.IsRunning(); }
    QString StatusText() const;

    // Controls (owned by the panel).
    QComboBox* m_comboKey = nullptr;   // index = DUPLICATE_KEY_*
    QLineEdit* m_editMinSize = nullptr;
    QCheckBox* m_checkEmpty = nullptr;
    QComboBox* m_comboScope = nullptr; // index = DUPLICATES_SCOPE_*
    QPushButton* m_buttonFind = nullptr;
    CResultsView* m_treeResults = nullptr;
    CStatusLine* m_labelStatus = nullptr;
    QPushButton* m_buttonClose = nullptr;
    CDuplicatesModel* m_resultsModel = nullptr;

  Q_SIGNALS:
    // The panel shows the outcome of the latest grouping (not sent for dropped ones).
    void SearchFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Q_INVOKABLE void OnResultReady();

    void CreateControls();
    void OnCatalogsChanged();
    void OnMemberActivated(const TSearchHit& member);
    void DeleteCurrentMember();
    // Starts a grouping of a new snapshot with the query of the last "&Find".
    void StartSearch();
    // Stops the running grouping, if any, and waits for its thread.
    void CancelSearch();

    CQuandrelDlg* m_pOwner;
    std::optional<TDuplicateQuery> m_query; // of the last "&Find"; none before the first
    bool m_bStale = false;                  // the catalogs changed while the panel was hidden
    CResultHandOver<std::vector<TDuplicateGroup>> m_handOver;
    std::thread m_thread; // of the running grouping
};
