/*
 * Implements the duplicates panel and its model. CDuplicatesModel shows the groups as a two-level
 * tree told apart by internal ids. OnFindNow reads the controls into a TDuplicateQuery, and
 * StartSearch runs FindDuplicates on a std::thread over a snapshot of the item list. The result
 * comes back through m_handOver and a queued OnResultReady on the user-interface thread.
 * CancelSearch joins the thread before each new run, on destruction and on any change of the
 * catalogs, so at most one grouping runs. m_query keeps the last accepted query, so a change
 * reruns it at once while the panel shows, or on its next show through m_bStale.
 */
#include "ui/CDuplicatesDialog.h"

#include "platform/textformat.h"
#include "ui/CQuandrelDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Internal id of a group row; a member row holds its group's index + 1.
constexpr quintptr kGroupRow = 0;

} // namespace

// ---------------------------------------------------------------------------------------------
// Results

CDuplicatesModel::CDuplicatesModel(QObject* parent) : QAbstractItemModel(parent) {}

void CDuplicatesModel::SetGroups(std::vector<TDuplicateGroup>&& groups)
{
    // The reset brackets the move, so views drop every index into the old groups before they go.
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
}

void CDuplicatesModel::Clear()
{
    // No reset is sent when there is nothing to clear.
    if (m_groups.empty())
        return;
    beginResetModel();
    m_groups.clear();
    endResetModel();
}

const TSearchHit* CDuplicatesModel::MemberAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == kGroupRow)
        return nullptr;
    // Member rows store group index + 1: row 2 under group 0 has id 1, which reads group 0, member
    // 2.
    const size_t group = index.internalId() - 1;
    // An index that outlived its groups finds nothing here and yields nullptr instead of reading
    // past the vectors.
    if (group >= m_groups.size() || static_cast<size_t>(index.row()) >= m_groups[group].members.size())
        return nullptr;
    return &m_groups[group].members[static_cast<size_t>(index.row())];
}

QModelIndex CDuplicatesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= FIND_COLUMN_COUNT)
        return {};
    if (!parent.isValid())
        return static_cast<size_t>(row) < m_groups.size() ? createIndex(row, column, kGroupRow) : QModelIndex();
    // Only group rows have children; any index under a member row is invalid.
    if (parent.internalId() != kGroupRow || static_cast<size_t>(parent.row()) >= m_groups.size())
        return {};
    if (static_cast<size_t>(row) >= m_groups[static_cast<size_t>(parent.row())].members.size())
        return {};
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex CDuplicatesModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupRow)
        return {};
    // The id minus one is the group's row; the parent is taken in column 0, where its children
    // hang.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kGroupRow);
}

int CDuplicatesModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_groups.size());
    // Children belong only to column 0 of a group row, which keeps the tree to two levels.
    if (parent.internalId() != kGroupRow || parent.column() != 0 || static_cast<size_t>(parent.row()) >= m_groups.size())
        return 0;
    return static_cast<int>(m_groups[static_cast<size_t>(parent.row())].members.size());
}

int CDuplicatesModel::columnCount(const QModelIndex&) const
{
    return FIND_COLUMN_COUNT;
}

QVariant CDuplicatesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroupRow) {
        if (static_cast<size_t>(index.row()) >= m_groups.size())
            return {};
        // A group's text fills only the name column; OnResultReady spans it across the row.
        if (role == Qt::DisplayRole && index.column() == FIND_COLUMN_NAME)
            return FormatDuplicateGroup(m_groups[static_cast<size_t>(index.row())], FormatSizeGrouped);
        return {};
    }
    const TSearchHit* hit = MemberAt(index);
    return hit ? FindHitData(*hit, index.column(), role) : QVariant();
}

QVariant CDuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return FindColumnHeader(section, orientation, role);
}

Qt::ItemFlags CDuplicatesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group rows cannot be selected, so the current member is always a member row.
    if (index.internalId() == kGroupRow)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---------------------------------------------------------------------------------------------
// Panel

CDuplicatesDialog::CDuplicatesDialog(CQuandrelDlg* pOwner) : QDialog(pOwner), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("Find Duplicates"));
    setModal(false);
    setSizeGripEnabled(true);
    CreateControls();

    connect(m_buttonFind, &QPushButton::clicked, this, &CDuplicatesDialog::OnFindNow);
    connect(m_treeResults, &CResultsView::HitActivated, this,
            [this](const QModelIndex&, const TSearchHit& member) { OnMemberActivated(member); });
    connect(m_buttonClose, &QPushButton::clicked, this, &QDialog::hide);
    // Any change of the catalogs makes the members' positions stale.
    connect(m_pOwner, &CQuandrelDlg::CatalogsChanged, this, &CDuplicatesDialog::OnCatalogsChanged);
    m_treeResults->installEventFilter(this); // Delete on a member
}

CDuplicatesDialog::~CDuplicatesDialog()
{
    CancelSearch();
}

void CDuplicatesDialog::CreateControls()
{
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };

    m_comboKey = new QComboBox(this);
    // Each item goes in at the index of its constant, so currentIndex() is the DUPLICATE_KEY_*
    // value that OnFindNow copies into the query.
    m_comboKey->insertItem(DUPLICATE_KEY_NAME_SIZE, QStringLiteral("Name and size"));
    m_comboKey->insertItem(DUPLICATE_KEY_SIZE_TIME, QStringLiteral("Size and date"));
    m_comboKey->insertItem(DUPLICATE_KEY_NAME, QStringLiteral("Name only"));
    m_editMinSize = new QLineEdit(this);
    m_editMinSize->setPlaceholderText(QStringLiteral("e.g. 1M"));
    m_editMinSize->setToolTip(QStringLiteral("Bytes, or with K, M, G or T for units of 1024"));
    m_checkEmpty = new QCheckBox(QStringLiteral("Include &empty files"), this);
    m_comboScope = new QComboBox(this);
    m_comboScope->insertItem(DUPLICATES_SCOPE_ALL, QStringLiteral("All open catalogs"));
    m_comboScope->insertItem(DUPLICATES_SCOPE_SELECTED, QStringLiteral("Selected catalog, disk or folder"));
    m_buttonFind = new QPushButton(QStringLiteral("&Find"), this);
    m_buttonFind->setAutoDefault(false); // Enter is handled by keyPressEvent

    m_resultsModel = new CDuplicatesModel(this);
    // The view finds the member of a row through MemberAt, and gets nullptr for group rows.
    m_treeResults = new CResultsView(
        m_resultsModel, [this](const QModelIndex& index) { return m_resultsModel->MemberAt(index); }, this);
    // The results' natural width, read before any layout, sets the panel's starting width below.
    const int width = m_treeResults->NaturalWidth();

    m_labelStatus = new CStatusLine(this);
    m_buttonClose = new QPushButton(QStringLiteral("Cl&ose"), this);
    m_buttonClose->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(label("Same &key:", m_comboKey), 0, 0);
    grid->addWidget(m_comboKey, 0, 1);
    grid->addWidget(label("Size at &least:", m_editMinSize), 0, 2, Qt::AlignRight);
    grid->addWidget(m_editMinSize, 0, 3);
    grid->addWidget(m_checkEmpty, 0, 4);
    grid->addWidget(label("&Scope:", m_comboScope), 1, 0);
    grid->addWidget(m_comboScope, 1, 1, 1, 3);
    grid->addWidget(m_buttonFind, 1, 4);
    grid->setColumnStretch(5, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_labelStatus, 1);
    bottom->addWidget(m_buttonClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(label("&Groups:", m_treeResults));
    layout->addWidget(m_treeResults, 1);
    layout->addLayout(bottom);

    const int charWidth = fontMetrics().averageCharWidth();
    // Four average characters wider than the results and thirty lines high.
    resize(width + 4 * charWidth, 30 * fontMetrics().height());
}

void CDuplicatesDialog::Open()
{
    show();
    raise();
    activateWindow();
    // The key box gets focus each time, so Enter there runs "&Find" at once.
    m_comboKey->setFocus(Qt::ShortcutFocusReason);
}

QString CDuplicatesDialog::StatusText() const
{
    return m_labelStatus->text();
}

void CDuplicatesDialog::OnFindNow()
{
    // A query that cannot run ends the last one's groups and says why.
    const auto refuse = [this](const QString& reason) {
        // Dropping the query too means a later change of the catalogs does not rerun a query the
        // user has replaced.
        CancelSearch();
        m_query.reset();
        m_resultsModel->Clear();
        m_labelStatus->Show(reason, true);
        // SearchFinished is sent for a refusal too, so whoever waits on it sees this end.
        Q_EMIT SearchFinished();
    };
    std::optional<qint64> minSize;
    if (!ParseSizeLimit(m_editMinSize->text(), minSize)) {
        refuse(QStringLiteral("Size at least: not a size (bytes, or a number with K, M, G or T)."));
        return;
    }
    TDuplicateQuery query;
    query.nKey = m_comboKey->currentIndex();
    // With no limit given, the minimum size is 0.
    query.nMinSize = minSize.value_or(0);
    query.bIncludeEmpty = m_checkEmpty->isChecked();
    if (m_comboScope->currentIndex() == DUPLICATES_SCOPE_SELECTED) {
        // The scope is fixed when "&Find" is pressed; reruns after catalog changes keep it even if
        // the tree selection moves.
        query.scope = CQuandrelDlg::NodePosition(m_pOwner->m_tree->currentItem());
        if (!query.scope) {
            refuse(QStringLiteral("Select a catalog, disk or folder in the tree first."));
            return;
        }
    }
    // Only a query that passed every check is kept for reruns.
    m_query = query;
    StartSearch();
}

void CDuplicatesDialog::StartSearch()
{
    // The previous thread must be joined before m_thread is assigned again; assigning to a
    // joinable std::thread calls std::terminate.
    CancelSearch();
    if (!m_query)
        return;
    // The list is read here, on its own thread, and never by the grouping.
    auto snapshot = std::make_shared<const CSearchSnapshot>(m_pOwner->m_itemList);
    // The ticket pairs this run's generation with its cancel flag; a later Start or Cancel makes
    // it stale.
    const auto ticket = m_handOver.Start();
    m_labelStatus->Show(QStringLiteral("Searching..."), false);
    // The query is copied into the thread, so a later "&Find" cannot change what this run reads.
    // The capture of this relies on the destructor's CancelSearch joining the thread.
    m_thread = std::thread([this, snapshot, ticket, query = *m_query] {
        std::vector<TDuplicateGroup> groups;
        if (!FindDuplicates(*snapshot, query, groups, ticket.cancel.get()))
            return; // cancelled: whatever cancelled it has made this result stale
        m_handOver.Post(ticket.nGeneration, std::move(groups));
        // Queued by name, OnResultReady runs on the dialog's thread; it is Q_INVOKABLE for this
        // call.
        QMetaObject::invokeMethod(this, "OnResultReady", Qt::QueuedConnection);
    });
}

void CDuplicatesDialog::CancelSearch()
{
    // Cancelling before the join lets the grouping stop early instead of running to the end.
    m_handOver.Cancel();
    // A cancelled grouping stops within a few thousand records (or after one sort).
    if (m_thread.joinable())
        m_thread.join();
}

void CDuplicatesDialog::OnResultReady()
{
    bool bCurrent = false;
    // Take also tells whether the result belongs to the latest generation, so a result that is not
    // current is ignored here.
    std::optional<std::vector<TDuplicateGroup>> groups = m_handOver.Take(&bCurrent);
    if (!groups || !bCurrent)
        return; // a newer run or a change of the catalogs came first
    // Having posted, the thread only has to return, so this join is short.
    if (m_thread.joinable())
        m_thread.join(); // its last act was to post this
    // The summary is made before the groups are moved into the model.
    const QString summary = groups->empty() ? QStringLiteral("No duplicates") : FormatDuplicateSummary(*groups);
    m_resultsModel->SetGroups(std::move(*groups));
    // Groups open expanded, and each group row spans every column, since its text fills only the
    // name column.
    m_treeResults->expandAll();
    for (int row = 0; row < m_resultsModel->rowCount(); ++row)
        m_treeResults->setFirstColumnSpanned(row, QModelIndex(), true);
    m_labelStatus->Show(summary, false);
    Q_EMIT SearchFinished();
}

void CDuplicatesDialog::OnCatalogsChanged()
{
    // The members hold positions of the records as they were: drop them before anything can use
    // them; a running grouping is now stale.
    CancelSearch();
    m_resultsModel->Clear();
    // The empty status also ends a "Searching..." that the cancel above cut short.
    m_labelStatus->Show(QString(), false);
    if (!m_query)
        return;
    // A hidden panel does not regroup; showEvent starts the run when it shows again.
    if (!isVisible()) {
        m_bStale = true;
        return;
    }
    // Once the current event is done, so that a burst of changes costs one run.
    QMetaObject::invokeMethod(this, &CDuplicatesDialog::StartSearch, Qt::QueuedConnection);
}

void CDuplicatesDialog::OnMemberActivated(const TSearchHit& member)
{
    // A record that cannot be selected is handled as a change of the catalogs: the groups are
    // cleared and regrouped.
    if (!m_pOwner->SelectRecord(member.position))
        OnCatalogsChanged(); // the record is gone although no change was announced
}

void CDuplicatesDialog::DeleteCurrentMember()
{
    // A group row or no current row gives no member, and Delete does nothing.
    const TSearchHit* member = m_resultsModel->MemberAt(m_treeResults->currentIndex());
    if (!member)
        return;
    // The window asks and deletes; a deletion announces the change, which refreshes the groups.
    if (!m_pOwner->DeleteRecordAsList(member->position))
        OnCatalogsChanged();
}

void CDuplicatesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag is cleared first, so only one rerun is queued for any number of hidden changes.
    if (m_bStale) {
        m_bStale = false;
        // Queued, the rerun starts after the show is done.
        QMetaObject::invokeMethod(this, &CDuplicatesDialog::StartSearch, Qt::QueuedConnection);
    }
}

void CDuplicatesDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the results Enter activates a member; elsewhere it runs "&Find". It never ends the panel.
        if (!m_treeResults->hasFocus())
            OnFindNow();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event); // Escape hides the panel
    }
}

bool CDuplicatesDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_treeResults && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteCurrentMember();
        // Delete is consumed here so the view never handles it; every other event goes on as
        // before.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
