#include "ui/CFindDialog.h"

#include "platform/filetime.h"
#include "platform/textformat.h"
#include "ui/CIconTable.h"
#include "ui/CQuandrelDlg.h"
#include "ui/CTeamLibraryUi.h"
#include "ui/ListColumns.h"
#include "ui/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <thread>

namespace
{

// A search that runs longer than this shows "Searching..." (shorter ones would only flicker).
constexpr int kBusyDelayMs = 300;

struct CResultColumn {
    const char* heading;
    int widthInChars;
};
constexpr CResultColumn kResultColumns[FIND_COLUMN_COUNT] = {
    {"Name", 26}, {"Path", 30}, {"Disk", 14}, {"Catalog", 14}, {"Size", 13}, {"Date", 24},
};

// The first and the last FILETIME count of a calendar day in local time, the zone the dates of
// files are shown in.
qint64 StartOfDay(const QDate& date)
{
    return LocalCalendarToFileTime(CCalendarTime{date.year(), date.month(), date.day(), 0, 0, 0});
}
qint64 EndOfDay(const QDate& date)
{
    const QDate next = date.addDays(1);
    if (next.year() > 9999)
        return CalendarToFileTime(CCalendarTime{date.year(), date.month(), date.day(), 23, 59, 59}) + 9999999;
    return LocalCalendarToFileTime(CCalendarTime{next.year(), next.month(), next.day(), 0, 0, 0}) - 1;
}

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
// Worker

// A thread that runs jobs one after another, in the order posted; on destruction it runs the
// jobs still queued, then ends. Jobs and their data pass through a standard mutex, which thread
// checkers see, rather than through the toolkit's queues, which they cannot see into.
class CFindWorker
{
  public:
    CFindWorker() : m_thread([this] { Run(); }) {}
    ~CFindWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    CFindWorker(const CFindWorker&) = delete;
    CFindWorker& operator=(const CFindWorker&) = delete;

    void Post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

  private:
    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(); // what the job holds is freed here too, on this thread
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_bStop = false;
    std::thread m_thread; // last: starts once the members above exist
};

// ---------------------------------------------------------------------------------------------
// Results

CFindResultsModel::CFindResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

std::vector<TSearchHit> CFindResultsModel::SetHits(std::vector<TSearchHit>&& hits)
{
    beginResetModel();
    std::vector<TSearchHit> old;
    old.swap(m_hits);
    m_hits = std::move(hits);
    ApplySort();
    endResetModel();
    return old;
}

void CFindResultsModel::SortHits(int column, Qt::SortOrder order)
{
    m_nSortColumn = column;
    m_sortOrder = order;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> hitOf;
    for (const QModelIndex& index : before)
        hitOf.push_back(m_shown.at(static_cast<size_t>(index.row())));
    ApplySort();
    std::vector<int> rowOf(m_hits.size());
    for (size_t row = 0; row < m_shown.size(); ++row)
        rowOf[static_cast<size_t>(m_shown[row])] = static_cast<int>(row);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOf[static_cast<size_t>(hitOf[static_cast<size_t>(i)])], before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CFindResultsModel::ApplySort()
{
    const int count = static_cast<int>(m_hits.size());
    const auto hit = [this](int i) -> const TSearchHit& { return m_hits[static_cast<size_t>(i)]; };
    const auto isFolder = [&](int i) { return m_nSortColumn >= 0 && hit(i).kind == ITEM_FOLDER; };
    const auto byText = [&](QString TSearchHit::*field) {
        return [&hit, field](int a, int b) {
            return QString::compare(hit(a).*field, hit(b).*field, Qt::CaseInsensitive) < 0;
        };
    };
    switch (m_nSortColumn) {
    case FIND_COLUMN_NAME:
        m_shown = SortedRowOrder(
            count, isFolder,
            [&hit](int a, int b) {
                return QAnyStringView::compare(hit(a).name.View(), hit(b).name.View(), Qt::CaseInsensitive) < 0;
            },
            m_sortOrder);
        break;
    case FIND_COLUMN_PATH:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::path), m_sortOrder);
        break;
    case FIND_COLUMN_DISK:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::disk), m_sortOrder);
        break;
    case FIND_COLUMN_CATALOG:
        m_shown = SortedRowOrder(count, isFolder, byText(&TSearchHit::catalog), m_sortOrder);
        break;
    case FIND_COLUMN_SIZE:
        m_shown = SortedRowOrder(count, isFolder, [&](int a, int b) { return hit(a).size < hit(b).size; },
                                 m_sortOrder);
        break;
    case FIND_COLUMN_DATE:
        m_shown = SortedRowOrder(count, isFolder, [&](int a, int b) { return hit(a).time < hit(b).time; },
                                 m_sortOrder);
        break;
    default:
        m_shown = SortedRowOrder(count, isFolder, [](int a, int b) { return a < b; }, Qt::AscendingOrder);
        break;
    }
}

std::vector<TSearchHit> CFindResultsModel::Clear()
{
    if (m_hits.empty())
        return {};
    beginResetModel();
    std::vector<TSearchHit> old;
    old.swap(m_hits);
    m_shown.clear();
    endResetModel();
    return old;
}

int CFindResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

int CFindResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FIND_COLUMN_COUNT;
}

QVariant CFindResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return FindHitData(HitAt(index.row()), index.column(), role);
}

QVariant FindHitData(const TSearchHit& hit, int column, int role)
{
    if (role == Qt::DecorationRole) {
        if (column != FIND_COLUMN_NAME)
            return {};
        CIconTable& icons = CIconTable::Instance();
        const int image = hit.kind == ITEM_FOLDER
                              ? icons.FolderIcon(false)
                              : icons.FileIconForExtension(ExtractFileExtension(hit.name));
        return icons.Icon(image);
    }
    if (role == Qt::TextAlignmentRole && column == FIND_COLUMN_SIZE)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case FIND_COLUMN_NAME:
        return hit.name.ToString();
    case FIND_COLUMN_PATH:
        return hit.path;
    case FIND_COLUMN_DISK:
        return hit.disk;
    case FIND_COLUMN_CATALOG:
        return hit.catalog;
    case FIND_COLUMN_SIZE:
        return FormatSizeGrouped(hit.size);
    case FIND_COLUMN_DATE:
        return FormatRecordTime(hit.kind, hit.time);
    default:
        return {};
    }
}

QVariant CFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return FindColumnHeader(section, orientation, role);
}

QVariant FindColumnHeader(int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FIND_COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kResultColumns[section].heading);
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = section == FIND_COLUMN_SIZE ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags CFindResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---------------------------------------------------------------------------------------------
// Size limits

bool ParseSizeLimit(const QString& text, std::optional<qint64>& value)
{
    value.reset();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]*))?\\s*([KMGT]?)B?")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return false;
    const QString suffix = match.captured(3).toUpper();
    const int shift =
        suffix.isEmpty() ? 0 : 10 * (1 + static_cast<int>(QStringLiteral("KMGT").indexOf(suffix)));

    bool ok = false;
    const qint64 whole = match.captured(1).toLongLong(&ok);
    if (!ok || whole > (std::numeric_limits<qint64>::max() >> shift))
        return false;
    qint64 bytes = whole << shift;
    // A fraction of the unit ("1.5G"), rounded down to whole bytes.
    const QString fraction = match.captured(2);
    if (!fraction.isEmpty() && shift > 0) {
        const double part = QString(QStringLiteral("0.") + fraction).toDouble();
        const qint64 extra = static_cast<qint64>(std::floor(part * static_cast<double>(qint64{1} << shift)));
        if (bytes > std::numeric_limits<qint64>::max() - extra)
            return false;
        bytes += extra;
    }
    value = bytes;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Panel

CFindDialog::CFindDialog(CQuandrelDlg* pOwner) : QDialog(pOwner), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    setSizeGripEnabled(true);

    m_pWorker = std::make_unique<CFindWorker>();
    m_timerSearch.setSingleShot(true);
    m_timerBusy.setSingleShot(true);
    m_timerBusy.setInterval(kBusyDelayMs);

    CreateControls();

    connect(&m_timerSearch, &QTimer::timeout, this, &CFindDialog::StartSearch);
    connect(&m_timerBusy, &QTimer::timeout, this, [this] {
        if (m_bSearching)
            ShowOutcome(QStringLiteral("Searching..."), false);
    });
    connect(m_editPattern, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_editPattern, &QLineEdit::returnPressed, this, &CFindDialog::SearchNow);
    connect(m_comboMode, &QComboBox::currentIndexChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_checkMatchCase, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_comboKind, &QComboBox::currentIndexChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_editMinSize, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_editMaxSize, &QLineEdit::textChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_checkFrom, &QCheckBox::toggled, m_dateFrom, &QWidget::setEnabled);
    connect(m_checkTo, &QCheckBox::toggled, m_dateTo, &QWidget::setEnabled);
    connect(m_checkFrom, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_checkTo, &QCheckBox::toggled, this, &CFindDialog::OnQueryChanged);
    connect(m_dateFrom, &QDateEdit::dateChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_dateTo, &QDateEdit::dateChanged, this, &CFindDialog::OnQueryChanged);
    connect(m_listResults, &QAbstractItemView::activated, this, &CFindDialog::OnHitActivated);
    connect(m_libraryScope, &CFindLibraryScope::ScopeChanged, this, &CFindDialog::OnQueryChanged);
    // The limit to a part of the open catalogs means nothing for the library.
    m_labelScope->setVisible(!m_libraryScope->IsLibrary());
    connect(m_libraryScope, &CFindLibraryScope::ScopeChanged, this,
            [this] { m_labelScope->setVisible(!m_libraryScope->IsLibrary()); });
    connect(m_buttonClose, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_pOwner, &CQuandrelDlg::CatalogsChanged, this, &CFindDialog::OnCatalogsChanged);

    QSettings& settings = Settings();
    m_bPlaced = restoreGeometry(settings.value(QStringLiteral("find/geometry")).toByteArray());
    const int mode = settings.value(QStringLiteral("find/mode"), SEARCH_MODE_TEXT).toInt();
    if (mode >= 0 && mode < m_comboMode->count())
        m_comboMode->setCurrentIndex(mode);
    m_checkMatchCase->setChecked(settings.value(QStringLiteral("find/matchCase"), false).toBool());
    const int kind = settings.value(QStringLiteral("find/kind"), SEARCH_KIND_ANY).toInt();
    if (kind >= 0 && kind < m_comboKind->count())
        m_comboKind->setCurrentIndex(kind);
    m_timerSearch.stop(); // nothing typed yet
}

void CFindDialog::SetScope(POSITION scope, const QString& label)
{
    m_scope.clear();
    m_bScoped = scope != nullptr;
    if (scope) {
        const CItemList& list = m_pOwner->m_itemList;
        const qint32 level = list.GetAt(scope).level;
        for (POSITION pos = list.Next(scope); pos && list.GetAt(pos).level > level; pos = list.Next(pos))
            m_scope.insert(pos);
    }
    m_labelScope->setText(scope ? QStringLiteral("In ") + label : QStringLiteral("In all open catalogs"));
    m_buttonEverywhere->setVisible(m_bScoped);
    OnQueryChanged();
}

QString CFindDialog::ScopeText() const
{
    return m_labelScope->text();
}

void CFindDialog::SaveSettings() const
{
    QSettings& settings = Settings();
    settings.setValue(QStringLiteral("find/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("find/mode"), m_comboMode->currentIndex());
    m_libraryScope->SaveSettings();
    settings.setValue(QStringLiteral("find/matchCase"), m_checkMatchCase->isChecked());
    settings.setValue(QStringLiteral("find/kind"), m_comboKind->currentIndex());
}

QPoint CFindDialog::PlaceBeside(const QRect& owner, QSize size, const QRect& available)
{
    const int top = qBound(available.top(), owner.top(), qMax(available.top(), available.bottom() + 1 - size.height()));
    if (owner.right() + 1 + size.width() <= available.right() + 1)
        return QPoint(owner.right() + 1, top);
    if (owner.left() - size.width() >= available.left())
        return QPoint(owner.left() - size.width(), top);
    // No room on either side: against the screen edge on the roomier side.
    const bool bRight = available.right() - owner.right() >= owner.left() - available.left();
    const int x = bRight ? qMax(available.left(), available.right() + 1 - size.width()) : available.left();
    return QPoint(x, top);
}

CFindDialog::~CFindDialog()
{
    // The worker reads only its snapshot, but it hands its result to this panel: it stops first.
    // A cancelled search ends within a few thousand records.
    CancelSearch();
    m_pWorker.reset();
}

void CFindDialog::CreateControls()
{
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };

    m_editPattern = new QLineEdit(this);
    m_editPattern->setClearButtonEnabled(true);
    m_editPattern->setPlaceholderText(QStringLiteral("Part of a name"));

    m_comboMode = new QComboBox(this);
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
        edit->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
    }

    m_resultsModel = new CFindResultsModel(this);
    m_listResults = new QTreeView(this);
    m_listResults->setModel(m_resultsModel);
    m_listResults->setRootIsDecorated(false);
    m_listResults->setItemsExpandable(false);
    const int width = SetUpFindResultsView(m_listResults);
    new CHeaderSortCycle(m_listResults->header(), [this](int nColumn, Qt::SortOrder order) {
        m_resultsModel->SortHits(nColumn, order);
    });
    FitResultColumns();

    m_libraryScope = new CFindLibraryScope(this);
    m_labelScope = new QLabel(QStringLiteral("In all open catalogs"), this);
    m_labelScope->setTextFormat(Qt::PlainText);
    m_buttonEverywhere = new QPushButton(QStringLiteral("Search &everywhere"), this);
    m_buttonEverywhere->setAutoDefault(false);
    m_buttonEverywhere->setDefault(false);
    m_buttonEverywhere->setVisible(false);
    connect(m_buttonEverywhere, &QPushButton::clicked, this, [this] { SetScope(nullptr, QString()); });

    m_labelStatus = new QLabel(this);
    m_labelStatus->setTextFormat(Qt::PlainText);
    m_labelStatus->setWordWrap(true);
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
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    const int charWidth = fontMetrics().averageCharWidth();
    resize(width + 4 * charWidth, 30 * fontMetrics().height());
}

void CFindDialog::FitResultColumns()
{
    // The longest text of each column (by length; the widest in practice), then its width.
    QString longest[FIND_COLUMN_COUNT];
    for (int row = 0; row < m_resultsModel->rowCount(); ++row) {
        const TSearchHit& hit = m_resultsModel->HitAt(row);
        for (const auto& [column, text] : {std::pair<int, const QString*>{FIND_COLUMN_PATH, &hit.path},
                                           {FIND_COLUMN_DISK, &hit.disk},
                                           {FIND_COLUMN_CATALOG, &hit.catalog}}) {
            if (text->size() > longest[column].size())
                longest[column] = *text;
        }
    }
    longest[FIND_COLUMN_SIZE] = SizeColumnSample();
    longest[FIND_COLUMN_DATE] = DateColumnSample();
    int longestNameRow = -1;
    for (int row = 0; row < m_resultsModel->rowCount(); ++row) {
        if (longestNameRow < 0 || m_resultsModel->HitAt(row).name.size() > m_resultsModel->HitAt(longestNameRow).name.size())
            longestNameRow = row;
    }
    const QString longestName = longestNameRow >= 0 ? QString(m_resultsModel->HitAt(longestNameRow).name) : QString();
    QHeaderView* header = m_listResults->header();
    const int arrow = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    int widths[FIND_COLUMN_COUNT] = {};
    int minimum[FIND_COLUMN_COUNT] = {};
    int others = 0;
    for (int column = FIND_COLUMN_PATH; column < FIND_COLUMN_COUNT; ++column) {
        const QString heading = QString::fromLatin1(kResultColumns[column].heading);
        minimum[column] = FitColumnWidth(m_listResults, heading) + arrow;
        widths[column] = qMax(FitColumnWidth(m_listResults, longest[column]), minimum[column]);
        if (column != FIND_COLUMN_PATH)
            others += widths[column];
    }
    // The name (which takes the spare width) keeps at least what it needs, up to a third of the
    // view; a long path gives way and is elided in the middle, so Size and Date stay in view.
    const int view = m_listResults->viewport()->width();
    const int icon = m_listResults->iconSize().width() + 8;
    const int nameWanted = qMin(FitColumnWidth(m_listResults, longestName) + icon, view / 3);
    widths[FIND_COLUMN_PATH] = qMax(minimum[FIND_COLUMN_PATH], qMin(widths[FIND_COLUMN_PATH], view - nameWanted - others));
    for (int column = FIND_COLUMN_PATH; column < FIND_COLUMN_COUNT; ++column)
        header->resizeSection(column, widths[column]);
}

void CFindDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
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
        const QSize frame = size() + (frameGeometry().size() - geometry().size());
        move(PlaceBeside(m_pOwner->frameGeometry(), frame, available));
    }
    show();
    raise();
    activateWindow();
    m_editPattern->setFocus(Qt::ShortcutFocusReason);
    m_editPattern->selectAll();
}

void CFindDialog::SearchNow()
{
    StartSearch();
}

bool CFindDialog::ReadQuery(TSearchQuery& query, QString* pError) const
{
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
    m_timerSearch.start(TYPING_PAUSE_MS);
}

void CFindDialog::OnCatalogsChanged()
{
    // The hits hold positions of the records as they were: drop them before anything can use
    // them, and the snapshot with them; a running search is now stale.
    CancelSearch();
    DisposeInBackground(std::move(m_snapshot));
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

void CFindDialog::OnHitActivated(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_resultsModel->rowCount())
        return;
    if (!m_libraryRefs.empty()) {
        // A record of a file that may not be open: the window loads it as Load does.
        const TLibraryRef ref = m_libraryRefs.at(m_resultsModel->HitIndexAt(index.row()));
        // A team library's hit: its catalog is pulled into a file first.
        const QString file =
            ref.libraryCatalog.isEmpty() ? ref.catalogFile : PullTeamLibraryCatalog(this, ref.catalogFile, ref.libraryCatalog);
        if (!file.isEmpty())
            m_pOwner->OpenLibraryRecord(file, ref.record);
        return;
    }
    const POSITION position = m_resultsModel->HitAt(index.row()).position;
    if (!m_pOwner->SelectRecord(position)) {
        // The record is gone although no change was announced: the results are out of date.
        OnCatalogsChanged();
    }
}

void CFindDialog::CancelSearch()
{
    if (m_cancel)
        m_cancel->store(true, std::memory_order_relaxed);
    m_cancel.reset();
    ++m_nGeneration;
    m_bSearching = false;
    m_timerBusy.stop();
}

void CFindDialog::StartSearch()
{
    m_timerSearch.stop();
    CancelSearch();

    TSearchQuery query;
    QString error;
    if (!ReadQuery(query, &error)) {
        ClearResults();
        ShowOutcome(error, true);
        Q_EMIT SearchFinished();
        return;
    }
    if (query.pattern.isEmpty() && query.nKind == SEARCH_KIND_ANY && !query.minSize && !query.maxSize &&
        !query.timeFrom && !query.timeTo) {
        // Nothing asked for: listing every record of every catalog helps no one.
        ClearResults();
        ShowOutcome(QString(), false);
        Q_EMIT SearchFinished();
        return;
    }
    const CSearchMatcher matcher(query);
    if (!matcher.IsValid()) {
        ClearResults();
        ShowOutcome(matcher.GetError(), true);
        Q_EMIT SearchFinished();
        return;
    }

    if (m_libraryScope->IsLibrary()) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        m_cancel = cancel;
        m_pWorker->Post([this, folder = m_libraryScope->Folder(), query, cancel, generation = m_nGeneration] {
            TResult result;
            result.nGeneration = generation;
            result.bLibrary = true;
            const bool bComplete = SearchLibraryFolder(folder, query, result.hits, result.refs, cancel.get(),
                                                       &result.strError);
            if (!bComplete && result.strError.isEmpty())
                return; // cancelled
            if (!result.strError.isEmpty()) {
                std::vector<TSearchHit>().swap(result.hits);
                result.refs.clear();
            }
            std::optional<TResult> replaced;
            {
                const std::lock_guard<std::mutex> lock(m_resultMutex);
                replaced.swap(m_readyResult);
                m_readyResult = std::move(result);
            }
            QMetaObject::invokeMethod(this, "OnResultReady", Qt::QueuedConnection);
        });
        m_bSearching = true;
        m_timerBusy.start();
        return;
    }

    // The list is read here, on its own thread, and never by the worker.
    if (!m_snapshot)
        m_snapshot = std::make_shared<const CSearchSnapshot>(m_pOwner->m_itemList);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    const quint64 generation = m_nGeneration;

    m_pWorker->Post([this, snapshot = m_snapshot, matcher, cancel, generation] {
        TResult result;
        result.nGeneration = generation;
        std::vector<TSearchHit>& hits = result.hits;
        const bool bComplete = SearchSnapshot(
            *snapshot, matcher,
            [&hits](TSearchHit&& hit) {
                hits.push_back(std::move(hit));
                return true;
            },
            cancel.get(), &result.strError);
        if (!bComplete && result.strError.isEmpty())
            return;                      // cancelled: whatever cancelled it has made this result stale
        if (!result.strError.isEmpty())
            std::vector<TSearchHit>().swap(hits); // a failed search shows no hits, and frees them here
        std::optional<TResult> replaced; // one not taken yet is older still: freed here
        {
            const std::lock_guard<std::mutex> lock(m_resultMutex);
            replaced.swap(m_readyResult);
            m_readyResult = std::move(result);
        }
        QMetaObject::invokeMethod(this, "OnResultReady", Qt::QueuedConnection);
    });
    m_bSearching = true;
    m_timerBusy.start();
}

void CFindDialog::OnResultReady()
{
    std::optional<TResult> result;
    {
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        result.swap(m_readyResult);
    }
    if (!result)
        return;
    if (result->nGeneration != m_nGeneration) {
        // A newer query or a change of the catalogs came first: the hits may name records that
        // are gone, and are never shown.
        DisposeInBackground(std::move(result->hits));
        return;
    }
    m_bSearching = false;
    m_timerBusy.stop();
    m_cancel.reset();
    if (!result->strError.isEmpty()) {
        ClearResults();
        ShowOutcome(result->strError, true);
        Q_EMIT SearchFinished();
        return;
    }
    m_libraryRefs = std::move(result->refs);
    if (m_bScoped && !result->bLibrary) {
        std::vector<TSearchHit>& hits = result->hits;
        hits.erase(std::remove_if(hits.begin(), hits.end(),
                                  [this](const TSearchHit& hit) { return !m_scope.contains(hit.position); }),
                   hits.end());
    }
    const size_t count = result->hits.size();
    DisposeInBackground(m_resultsModel->SetHits(std::move(result->hits)));
    FitResultColumns();
    ShowOutcome(HitCountText(count), false);
    Q_EMIT SearchFinished();
}

void CFindDialog::ClearResults()
{
    m_libraryRefs.clear();
    DisposeInBackground(m_resultsModel->Clear());
}

template <class T> void CFindDialog::DisposeInBackground(T&& value)
{
    // Held by a shared pointer so that the task stays copyable; the task holds the only reference.
    auto held = std::make_shared<std::decay_t<T>>(std::move(value));
    value = std::decay_t<T>();
    m_pWorker->Post([held = std::move(held)]() mutable { held.reset(); });
}

void CFindDialog::ShowOutcome(const QString& text, bool bError)
{
    ShowFindStatus(m_labelStatus, text, bError);
}

void ShowFindStatus(QLabel* label, const QString& text, bool bError)
{
    QPalette palette = label->parentWidget()->palette();
    if (bError)
        palette.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    label->setPalette(palette);
    label->setText(text);
}

int SetUpFindResultsView(QTreeView* view)
{
    view->setUniformRowHeights(true); // rows are not measured one by one
    view->setSortingEnabled(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setSectionsMovable(false);
    view->header()->setStretchLastSection(false);
    const int iconExtent = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    view->setIconSize(QSize(iconExtent, iconExtent));
    const int charWidth = view->fontMetrics().averageCharWidth();
    int width = 0;
    for (int column = 0; column < FIND_COLUMN_COUNT; ++column) {
        view->header()->resizeSection(column, kResultColumns[column].widthInChars * charWidth);
        width += kResultColumns[column].widthInChars * charWidth;
    }
    view->header()->setSectionResizeMode(FIND_COLUMN_NAME, QHeaderView::Stretch);
    // A path too long for its column keeps its start and its end.
    view->setTextElideMode(Qt::ElideMiddle);
    return width;
}

void CFindDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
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
    DisposeInBackground(std::move(m_snapshot));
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
