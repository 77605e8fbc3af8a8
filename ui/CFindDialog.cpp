/*
 * Builds the find panel's controls and runs its query. Each change to a control restarts a
 * single-shot timer. When it fires, the controls are read into a TSearchQuery, the query is
 * checked, and it goes to the runner, which searches either the open item list or the catalog
 * library. The result comes back through OnResult, which applies the scope limit, gives the hits
 * to the results model and shows the count; errors and empty queries take EndWithoutHits instead.
 * A change of the catalogs cancels the search, drops the runner's snapshot and clears the hits,
 * and a hidden panel only marks itself stale and searches again when shown. Mode, case, kind and
 * geometry come from the settings in the constructor and go back to them on every hide.
 */
#include "ui/CFindDialog.h"

#include "platform/filetime.h"
#include "platform/textformat.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CTeamLibraryUi.h"
#include "ui/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// A search that runs longer than this shows "Searching..." (shorter ones would only flicker).
constexpr int kBusyDelayMs = 300;

// The first and the last FILETIME count of a calendar day in local time, the zone the dates of
// files are shown in.
qint64 StartOfDay(const QDate& date)
{
    return LocalCalendarToFileTime(CCalendarTime{date.year(), date.month(), date.day(), 0, 0, 0});
}
qint64 EndOfDay(const QDate& date)
{
    // The day's last count is one before the next day's first. For 9999-12-31 the next day would
    // fall in year 10000, past the editors' range, so the day's last second plus 9999999
    // hundred-nanosecond ticks is used instead.
    const QDate next = date.addDays(1);
    if (next.year() > 9999)
        return CalendarToFileTime(CCalendarTime{date.year(), date.month(), date.day(), 23, 59, 59}) + 9999999;
    return LocalCalendarToFileTime(CCalendarTime{next.year(), next.month(), next.day(), 0, 0, 0}) - 1;
}

// For example, 0 gives "No hits", 1 gives "1 hit" and 1234 gives "1,234 hits".
QString HitCountText(size_t count)
{
    if (count == 0)
        return QStringLiteral("No hits");
    if (count == 1)
        return QStringLiteral("1 hit");
    // Grouped as in "1,234 hits", whatever the locale: the program's texts are English.
    return QStringLiteral("%1 hits").arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(count)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Panel

CFindDialog::CFindDialog(CQuandrelDlg* pOwner) : QDialog(pOwner), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    setSizeGripEnabled(true);

    // The runner reports each finished search through OnResult. It is made before anything else
    // because the busy timer's handler and IsSearching dereference it.
    m_pRunner = std::make_unique<CFindRunner>([this](TFindResult&& result) { OnResult(std::move(result)); });
    // Single-shot, and each start restarts the countdown, so a burst of changes closer together
    // than the pause runs one search.
    m_timerSearch.setSingleShot(true);
    m_timerBusy.setSingleShot(true);
    m_timerBusy.setInterval(kBusyDelayMs);

    CreateControls();

    connect(&m_timerSearch, &QTimer::timeout, this, &CFindDialog::StartSearch);
    // The text appears only if the search is still running when the delay ends; OnResult and
    // CancelSearch stop this timer first when it is not.
    connect(&m_timerBusy, &QTimer::timeout, this, [this] {
        if (m_pRunner->IsRunning())
            ShowOutcome(QStringLiteral("Searching..."), false);
    });
    connect(m_editPattern, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    // Enter in the pattern skips the typing pause.
    connect(m_editPattern, &QLineEdit::returnPressed, this, &CFindDialog::SearchNow);
    connect(m_comboMode, &QComboBox::currentIndexChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_checkMatchCase, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_comboKind, &QComboBox::currentIndexChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_editMinSize, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_editMaxSize, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    // A date editor is usable only while its box is checked, which matches ReadQuery reading a
    // date only then.
    connect(m_checkFrom, &QCheckBox::toggled, m_dateFrom, &QWidget::setEnabled);
    connect(m_checkTo, &QCheckBox::toggled, m_dateTo, &QWidget::setEnabled);
    connect(m_checkFrom, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_checkTo, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_dateFrom, &QDateEdit::dateChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_dateTo, &QDateEdit::dateChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_listResults, &CResultsView::HitActivated, this, &CFindDialog::OnHitActivated);
    connect(m_libraryScope, &CFindLibraryScope::ScopeChanged, this, &CFindDialog::OnQueryChanged);
    // The limit to a part of the open catalogs means nothing for the library.
    m_labelScope->setVisible(!m_libraryScope->IsLibrary());
    connect(m_libraryScope, &CFindLibraryScope::ScopeChanged, this,
            [this] { m_labelScope->setVisible(!m_libraryScope->IsLibrary()); });
    connect(m_buttonClose, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_pOwner, &CQuandrelDlg::CatalogsChanged, this, &CFindDialog::OnCatalogsChanged);

    // restoreGeometry is false when nothing was stored; Open then places the panel beside the main
    // window once.
    m_bPlaced = restoreGeometry(CSettings::Value(CSettings::FindGeometry).toByteArray());
    const int mode = CSettings::Value(CSettings::FindMode).toInt();
    // A missing setting reads as 0, and an index outside the combo's items leaves the default
    // choice.
    if (mode >= 0 && mode < m_comboMode->count())
        m_comboMode->setCurrentIndex(mode);
    m_checkMatchCase->setChecked(CSettings::Value(CSettings::FindMatchCase).toBool());
    const int kind = CSettings::Value(CSettings::FindKind).toInt();
    if (kind >= 0 && kind < m_comboKind->count())
        m_comboKind->setCurrentIndex(kind);
    // Restoring the mode, case and kind above fired OnQueryChanged, which started the typing
    // pause; a search at construction would have nothing to find.
    m_timerSearch.stop(); // nothing typed yet
}

void CFindDialog::SetScope(POSITION scope, const QString& label)
{
    // The old limit is always dropped, even when the new scope is the same record.
    m_scope.clear();
    m_bScoped = scope != nullptr;
    if (scope) {
        const CItemList& list = m_pOwner->m_itemList;
        // The records beneath the scope follow it in the list at deeper levels, and the first
        // record at its level or shallower ends them. For example, a scope at level 1 followed by
        // levels 2, 3, 2, 1 takes the three deeper records. The scope's own record is not
        // included.
        const qint32 level = list.GetAt(scope).level;
        for (POSITION pos = list.Next(scope); pos && list.GetAt(pos).level > level; pos = list.Next(pos))
            m_scope.insert(pos);
    }
    m_labelScope->setText(scope ? QStringLiteral("In ") + label : QStringLiteral("In all open catalogs"));
    m_buttonEverywhere->setVisible(m_bScoped);
    // Reruns the query after the typing pause so the hits reflect the new limit.
    OnQueryChanged();
}

QString CFindDialog::ScopeText() const
{
    return m_labelScope->text();
}

void CFindDialog::SaveSettings() const
{
    CSettings::SetValue(CSettings::FindGeometry, saveGeometry());
    CSettings::SetValue(CSettings::FindMode, m_comboMode->currentIndex());
    m_libraryScope->SaveSettings();
    CSettings::SetValue(CSettings::FindMatchCase, m_checkMatchCase->isChecked());
    CSettings::SetValue(CSettings::FindKind, m_comboKind->currentIndex());
}

QPoint CFindDialog::PlaceBeside(const QRect& owner, QSize size, const QRect& available)
{
    // The panel's top lines up with the owner's top but is pulled up so its bottom stays on
    // screen. For example, with available bottom 1079, height 400 and owner top 900, top is
    // 1080-400 = 680. For a panel taller than the area, it stays at the area's top.
    const int top = qBound(available.top(), owner.top(), qMax(available.top(), available.bottom() + 1 - size.height()));
    // QRect's right() is left+width-1, hence the +1. For example, with owner right 999, width 500
    // and available right 1919, 1500 <= 1920 puts the panel at x 1000.
    if (owner.right() + 1 + size.width() <= available.right() + 1)
        return QPoint(owner.right() + 1, top);
    if (owner.left() - size.width() >= available.left())
        return QPoint(owner.left() - size.width(), top);
    // No room on either side: against the screen edge on the roomier side.
    const bool bRight = available.right() - owner.right() >= owner.left() - available.left();
    // Flush with the right edge, but never left of the area's left edge.
    const int x = bRight ? qMax(available.left(), available.right() + 1 - size.width()) : available.left();
    return QPoint(x, top);
}

CFindDialog::~CFindDialog()
{
    // The runner's worker hands its result to this panel: it stops first.
    CancelSearch();
    // Reset inside the body, so the runner and its worker end while every control and the model
    // still exist.
    m_pRunner.reset();
}

void CFindDialog::CreateControls()
{
    // The buddy lets the label's & shortcut move the focus to its control.
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };

    m_editPattern = new QLineEdit(this);
    m_editPattern->setClearButtonEnabled(true);
    m_editPattern->setPlaceholderText(QStringLiteral("Part of a name"));

    m_comboMode = new QComboBox(this);
    // ReadQuery stores currentIndex as nMode and nKind, so each item's index has to be its
    // SEARCH_MODE_* or SEARCH_KIND_* value.
    m_comboMode->insertItem(SEARCH_MODE_TEXT, QStringLiteral("Plain text"));
    m_comboMode->insertItem(SEARCH_MODE_WILDCARD, QStringLiteral("Wildcard (* and ?)"));
    m_comboMode->insertItem(SEARCH_MODE_REGEX, QStringLiteral("Regular expression"));
    m_checkMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);

    m_comboKind = new QComboBox(this);
    m_comboKind->insertItem(SEARCH_KIND_ANY, QStringLiteral("Files and folders"));
    m_comboKind->insertItem(SEARCH_KIND_FILES, QStringLiteral("Files only"));
    m_comboKind->insertItem(SEARCH_KIND_FOLDERS, QStringLiteral("Folders only"));

    m_editMinSize = new QLineEdit(this);
    m_editMaxSize = new QLineEdit(this);
    for (QLineEdit* edit : {m_editMinSize, m_editMaxSize}) {
        edit->setPlaceholderText(QStringLiteral("e.g. 700M"));
        edit->setToolTip(QStringLiteral("Bytes, or with K, M, G or T for units of 1024"));
    }

    m_checkFrom = new QCheckBox(QStringLiteral("Written &from:"), this);
    m_checkTo = new QCheckBox(QStringLiteral("&to:"), this);
    m_dateFrom = new QDateEdit(this);
    m_dateTo = new QDateEdit(this);
    for (QDateEdit* edit : {m_dateFrom, m_dateTo}) {
        // Dates as the lists show them; FILETIME starts in 1601.
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        // The upper end, 9999-12-31, is the case EndOfDay treats apart.
        edit->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
    }

    m_resultsModel = new CFindResultsModel(this);
    // The view asks for a row's hit through this and gets nullptr for an invalid index or a row
    // the model no longer has.
    m_listResults = new CResultsView(
        m_resultsModel,
        [this](const QModelIndex& index) -> const TSearchHit* {
            return index.isValid() && index.row() < m_resultsModel->rowCount() ? &m_resultsModel->HitAt(index.row())
                                                                              : nullptr;
        },
        this);
    m_listResults->setRootIsDecorated(false);
    m_listResults->setItemsExpandable(false);
    // Taken before the columns are fitted, and used at the end for the panel's first width.
    const int width = m_listResults->NaturalWidth();
    m_listResults->EnableSortCycle(
        [this](int nColumn, Qt::SortOrder order) { m_resultsModel->SortHits(nColumn, order); });
    FitResultColumns();

    m_libraryScope = new CFindLibraryScope(this);
    m_labelScope = new QLabel(QStringLiteral("In all open catalogs"), this);
    m_labelScope->setTextFormat(Qt::PlainText);
    m_buttonEverywhere = new QPushButton(QStringLiteral("Search &everywhere"), this);
    m_buttonEverywhere->setAutoDefault(false);
    m_buttonEverywhere->setDefault(false);
    m_buttonEverywhere->setVisible(false);
    // Clearing the limit also hides this button and reruns the query, through SetScope.
    connect(m_buttonEverywhere, &QPushButton::clicked, this, [this] { SetScope(nullptr, QString()); });

    m_labelStatus = new CStatusLine(this);
    // Selectable so an error text can be copied.
    m_labelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_buttonClose = new QPushButton(QStringLiteral("Cl&ose"), this);
    // Enter runs the search or activates a hit; it never presses a button.
    m_buttonClose->setAutoDefault(false);
    m_buttonClose->setDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(label("Find &what:", m_editPattern), 0, 0);
    grid->addWidget(m_editPattern, 0, 1, 1, 4);
    grid->addWidget(label("&Mode:", m_comboMode), 1, 0);
    grid->addWidget(m_comboMode, 1, 1);
    grid->addWidget(m_checkMatchCase, 1, 2, 1, 2);
    grid->addWidget(label("&Kind:", m_comboKind), 2, 0);
    grid->addWidget(m_comboKind, 2, 1);
    grid->addWidget(label("Size at &least:", m_editMinSize), 3, 0);
    grid->addWidget(m_editMinSize, 3, 1);
    grid->addWidget(label("at mo&st:", m_editMaxSize), 3, 2, Qt::AlignRight);
    grid->addWidget(m_editMaxSize, 3, 3);
    grid->addWidget(m_checkFrom, 4, 0);
    grid->addWidget(m_dateFrom, 4, 1);
    grid->addWidget(m_checkTo, 4, 2, Qt::AlignRight);
    grid->addWidget(m_dateTo, 4, 3);
    grid->setColumnStretch(4, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_labelStatus, 1);
    bottom->addWidget(m_buttonClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_libraryScope);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(m_labelScope, 1);
    scopeRow->addWidget(m_buttonEverywhere);
    layout->addLayout(scopeRow);
    layout->addWidget(label("&Results:", m_listResults));
    layout->addWidget(m_listResults, 1);
    layout->addLayout(bottom);

    QWidget* const tabOrder[] = {m_editPattern, m_comboMode,   m_checkMatchCase, m_comboKind,
                                 m_editMinSize, m_editMaxSize, m_checkFrom,      m_dateFrom,
                                 m_checkTo,     m_dateTo,      m_buttonEverywhere, m_listResults,
                                 m_buttonClose};
    // Chains neighbours pairwise, so Tab visits the controls in the array's order.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    const int charWidth = fontMetrics().averageCharWidth();
    // For example, a natural width of 600 and an average character of 7 give 628 pixels; the
    // height is 30 text lines.
    resize(width + 4 * charWidth, 30 * fontMetrics().height());
}

void CFindDialog::FitResultColumns()
{
    m_listResults->FitColumns(m_resultsModel->rowCount(),
                              [this](int row) -> const TSearchHit& { return m_resultsModel->HitAt(row); });
}

void CFindDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The pointers are null until CreateControls has made them.
    if (m_listResults && m_resultsModel)
        FitResultColumns();
}

void CFindDialog::Open()
{
    if (!m_bPlaced) {
        // Beside the main window, so that the hits and what they select are seen together.
        m_bPlaced = true;
        const QScreen* screen = m_pOwner->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        // PlaceBeside works on frame rectangles, so the decoration's extra width and height are
        // added to the client size.
        const QSize frame = size() + (frameGeometry().size() - geometry().size());
        move(PlaceBeside(m_pOwner->frameGeometry(), frame, available));
    }
    show();
    raise();
    activateWindow();
    m_editPattern->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old pattern lets typing replace it.
    m_editPattern->selectAll();
}

void CFindDialog::SearchNow()
{
    StartSearch();
}

bool CFindDialog::ReadQuery(TSearchQuery& query, QString* pError) const
{
    // Reset first, so limits that are unchecked or absent keep the query's defaults.
    query = TSearchQuery();
    query.pattern = m_editPattern->text();
    query.nMode = m_comboMode->currentIndex();
    query.bCaseSensitive = m_checkMatchCase->isChecked();
    query.nKind = m_comboKind->currentIndex();
    if (!ParseSizeLimit(m_editMinSize->text(), query.minSize)) {
        if (pError)
            *pError = QStringLiteral("Size at least: not a size (bytes, or a number with K, M, G or T).");
        return false;
    }
    if (!ParseSizeLimit(m_editMaxSize->text(), query.maxSize)) {
        if (pError)
            *pError = QStringLiteral("Size at most: not a size (bytes, or a number with K, M, G or T).");
        return false;
    }
    // Both ends are whole days and included.
    if (m_checkFrom->isChecked())
        query.timeFrom = StartOfDay(m_dateFrom->date());
    if (m_checkTo->isChecked())
        query.timeTo = EndOfDay(m_dateTo->date());
    return true;
}

QString CFindDialog::StatusText() const
{
    return m_labelStatus->text();
}

void CFindDialog::OnQueryChanged()
{
    // Each call restarts the pause, so only the last change of a burst starts a search.
    m_timerSearch.start(TYPING_PAUSE_MS);
}

void CFindDialog::OnCatalogsChanged()
{
    // The hits hold positions of the records as they were: drop them before anything can use
    // them, and the snapshot with them; a running search is now stale.
    CancelSearch();
    m_pRunner->DropSnapshot();
    ClearResults();
    ShowOutcome(QString(), false);
    if (m_bScoped)
        SetScope(nullptr, QString()); // the limit's records may be gone
    if (!isVisible()) {
        m_bStale = true;
        return;
    }
    // Once the current event is done, so that a burst of changes costs one search.
    m_timerSearch.start(0);
}

void CFindDialog::OnHitActivated(const QModelIndex& index, const TSearchHit& hit)
{
    // Refs are kept only for library results, so a non-empty list means the hits came from the
    // library.
    if (!m_libraryRefs.empty()) {
        // A record of a file that may not be open: the window loads it as Load does.
        const TLibraryRef ref = m_libraryRefs.at(m_resultsModel->HitIndexAt(index.row()));
        // A team library's hit: its catalog is pulled into a file first.
        const QString file =
            ref.libraryCatalog.isEmpty() ? ref.catalogFile : PullTeamLibraryCatalog(this, ref.catalogFile, ref.libraryCatalog);
        // An empty name opens nothing.
        if (!file.isEmpty())
            m_pOwner->OpenLibraryRecord(file, ref.record);
        return;
    }
    // Catalog hits are shown by their position in the open item list.
    if (!m_pOwner->SelectRecord(hit.position)) {
        // The record is gone although no change was announced: the results are out of date.
        OnCatalogsChanged();
    }
}

void CFindDialog::CancelSearch()
{
    m_pRunner->Cancel();
    m_timerBusy.stop();
}

void CFindDialog::StartSearch()
{
    // Stopping the timer keeps SearchNow from running the query a second time when the pause ends.
    m_timerSearch.stop();
    CancelSearch();

    TSearchQuery query;
    QString error;
    if (!ReadQuery(query, &error)) {
        EndWithoutHits(error, true);
        return;
    }
    // Every limit is unset when the pattern is empty, the kind is "any", and the sizes and times
    // are zero.
    if (query.pattern.isEmpty() && query.nKind == SEARCH_KIND_ANY && !query.minSize && !query.maxSize &&
        !query.timeFrom && !query.timeTo) {
        // Nothing asked for: listing every record of every catalog helps no one.
        EndWithoutHits(QString(), false);
        return;
    }
    // Built here to reject a bad pattern before any search. A catalog search gets the matcher, a
    // library search the query.
    const CSearchMatcher matcher(query);
    if (!matcher.IsValid()) {
        EndWithoutHits(matcher.GetError(), true);
        return;
    }

    if (m_libraryScope->IsLibrary())
        m_pRunner->SearchLibrary(m_libraryScope->Folder(), query);
    else
        m_pRunner->SearchCatalogs(m_pOwner->m_itemList, matcher);
    // A search that ends within kBusyDelayMs never shows "Searching...".
    m_timerBusy.start();
}

void CFindDialog::OnResult(TFindResult&& result)
{
    m_timerBusy.stop();
    // A failed search clears the old hits rather than leaving them beside the error.
    if (!result.strError.isEmpty()) {
        EndWithoutHits(result.strError, true);
        return;
    }
    m_libraryRefs = std::move(result.refs);
    // Library results skip the scope filter, so their refs and hits keep the same count and order,
    // as OnHitActivated needs.
    if (m_bScoped && !result.bLibrary) {
        std::vector<TSearchHit>& hits = result.hits;
        hits.erase(std::remove_if(hits.begin(), hits.end(),
                                  [this](const TSearchHit& hit) { return !m_scope.contains(hit.position); }),
                   hits.end());
    }
    const size_t count = result.hits.size();
    m_pRunner->Dispose(m_resultsModel->SetHits(std::move(result.hits)));
    // Refit so the columns match the new values.
    FitResultColumns();
    ShowOutcome(HitCountText(count), false);
    Q_EMIT SearchFinished();
}

void CFindDialog::EndWithoutHits(const QString& text, bool bError)
{
    ClearResults();
    ShowOutcome(text, bError);
    Q_EMIT SearchFinished();
}

void CFindDialog::ClearResults()
{
    m_libraryRefs.clear();
    m_pRunner->Dispose(m_resultsModel->Clear());
}

void CFindDialog::ShowOutcome(const QString& text, bool bError)
{
    m_labelStatus->Show(text, bError);
}

void CFindDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Catalogs that changed while the panel was hidden are searched again on the next event-loop
    // pass.
    if (m_bStale) {
        m_bStale = false;
        m_timerSearch.start(0);
    }
}

void CFindDialog::hideEvent(QHideEvent* event)
{
    // A hidden panel holds no copy of the catalogs; work still due is done when it shows again.
    if (IsSearching()) {
        m_timerSearch.stop();
        CancelSearch();
        m_bStale = true;
    }
    // The snapshot is dropped on every hide, searching or not.
    m_pRunner->DropSnapshot();
    // Each hide writes the settings, so Escape and Close both keep the choices.
    SaveSettings();
    QDialog::hideEvent(event);
}

void CFindDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // handled by the pattern and the results list; never ends the panel
        return;
    default:
        QDialog::keyPressEvent(event); // Escape hides the panel
    }
}
