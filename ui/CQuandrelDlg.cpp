#include "ui/CQuandrelDlg.h"

#include "platform/eject.h"
#include "ui/CContentsSwitch.h"
#include "ui/CDriveBox.h"
#include "ui/CIconTable.h"
#include "ui/CLabelEditDelegate.h"
#include "ui/DriveList.h"
#include "ui/ListColumns.h"
#include "ui/Prompter.h"
#include "ui/CSpaceView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <vector>
#include <utility>

// The application icon in every size the resources hold (outside any namespace, as
// Q_INIT_RESOURCE requires).
static QIcon LoadApplicationIcon()
{
    Q_INIT_RESOURCE(quandrel);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/quandrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace
{

enum class CControlKind { Tree, List, PushButton, Edit, ComboBox, CheckBox, Label, GroupBox };

// One control of the main dialog's template: position and size in dialog units.
struct CControlTemplate {
    int nID;
    CControlKind kind;
    const char* text;
    int x, y, cx, cy;
    Qt::Alignment align;
};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// Template order, which is also the tab order.
constexpr CControlTemplate kTemplate[] = {
    {IDC_TREE_CATALOGS, CControlKind::Tree, "", 4, 16, 176, 190, kLeft},
    {IDC_LIST_CONTENTS, CControlKind::List, "", 184, 16, 358, 190, kLeft},
    {IDC_BUTTON_BROWSE, CControlKind::PushButton, "&...", 338, 223, 40, 13, kLeft},
    {IDC_EDIT_PATH, CControlKind::Edit, "", 216, 223, 60, 13, kLeft},
    {IDC_COMBO_DRIVE, CControlKind::ComboBox, "", 278, 223, 56, 78, kLeft},
    {IDC_CHECK_EJECT, CControlKind::CheckBox, "&Eject media", 382, 223, 50, 13, kLeft},
    {IDC_CHECK_HIDDEN, CControlKind::CheckBox, "Hi&dden files", 436, 223, 54, 13, kLeft},
    {IDC_EDIT_DISK_NAME, CControlKind::Edit, "", 216, 240, 48, 13, kLeft},
    {IDC_COMBO_DIGITS, CControlKind::ComboBox, "", 294, 240, 40, 78, kLeft},
    {IDC_EDIT_START_AT, CControlKind::Edit, "", 382, 240, 50, 13, kLeft},
    {IDC_BUTTON_ADD, CControlKind::PushButton, "&Add", 494, 223, 46, 30, kLeft},
    {IDC_EDIT_CATALOG_NAME, CControlKind::Edit, "", 36, 223, 86, 13, kLeft},
    {IDC_BUTTON_CREATE_NEW, CControlKind::PushButton, "Create &new", 126, 223, 50, 13, kLeft},
    {IDC_BUTTON_LOAD, CControlKind::PushButton, "&Load...", 8, 240, 55, 13, kLeft},
    {IDC_BUTTON_SAVE, CControlKind::PushButton, "&Save", 67, 240, 55, 13, kLeft},
    {IDC_BUTTON_CLOSE, CControlKind::PushButton, "&Close", 126, 240, 50, 13, kLeft},
    {IDC_STATIC_CATALOGS, CControlKind::Label, "Catalogs", 4, 4, 176, 10, kLeft},
    {IDC_STATIC_CONTENTS, CControlKind::Label, "Contents", 184, 4, 362, 10, kLeft},
    {IDC_STATIC_PATH, CControlKind::Label, "Path:", 188, 223, 26, 13, kRight},
    {IDC_STATIC_DISK_NAME, CControlKind::Label, "Name:", 188, 240, 26, 13, kRight},
    {IDC_STATIC_CATALOG_NAME, CControlKind::Label, "Name:", 8, 223, 26, 13, kRight},
    {IDC_STATIC_DIGITS, CControlKind::Label, "Digits:", 266, 240, 26, 13, kRight},
    {IDC_STATIC_START_AT, CControlKind::Label, "Start [C] at:", 338, 240, 40, 13, kRight},
    {IDC_GROUP_CATALOG, CControlKind::GroupBox, "Catalog", 4, 210, 176, 49, kLeft},
    {IDC_GROUP_DISK_IMAGE, CControlKind::GroupBox, "Disk Image", 184, 210, 358, 49, kLeft},
};

// Size of the template's client area in dialog units.
constexpr int kTemplateWidth = 546;
constexpr int kTemplateHeight = 279;
// A combo box's template height is the extent of its drop-down list; the closed box is as
// high as the edits beside it.
constexpr int kComboClosedHeight = 13;

// Column sets of the contents list. The first column takes the spare width; the others fit
// their values.
constexpr const char* kDiskColumns[] = {"Disk Name", "Size", "Date"};
constexpr const char* kFileColumns[] = {"Filename", "Ext", "Size", "Date"};

// The catalog tree and the contents list, each under its label, share a splitter: the label
// keeps the template's place above its view.
class CSplitterPane : public QWidget
{
  public:
    CSplitterPane(QWidget* label, QWidget* view, int nViewTop) : m_label(label), m_view(view), m_nViewTop(nViewTop)
    {
        m_nLabelHeight = label->height();
        label->setParent(this);
        view->setParent(this);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_label->setGeometry(0, 0, width(), m_nLabelHeight);
        m_view->setGeometry(0, m_nViewTop, width(), qMax(0, height() - m_nViewTop));
    }

  private:
    QWidget* m_label;
    QWidget* m_view;
    int m_nViewTop;
    int m_nLabelHeight = 0;
};

// Panels below the views: template rows from this y on; the left panel ends before this x.
constexpr int kPanelTop = 210;
constexpr int kRightColumnX = 184;

// Gives every button, label and check box of the two panels at least the width its text needs
// at the window's font: a control that is too narrow grows, and what lies to its right in the
// same rows moves along. A wider left panel widens the tree and moves the right column; a wider
// right panel widens the list. Returns how much wider the client area must become, in pixels.
int FitPanelsToText(const QHash<int, QWidget*>& controls)
{
    struct CPlaced {
        QWidget* control;
        QRect original;
        int shift;
        int grow;
    };
    auto fitPanel = [&controls](bool bLeft) {
        std::vector<CPlaced> placed;
        QWidget* group = nullptr;
        for (const CControlTemplate& t : kTemplate) {
            if (t.y < kPanelTop || (t.x < kRightColumnX) != bLeft)
                continue;
            QWidget* control = controls.value(t.nID);
            if (t.kind == CControlKind::GroupBox) {
                group = control;
                continue;
            }
            const bool bText = t.kind == CControlKind::PushButton || t.kind == CControlKind::CheckBox ||
                               t.kind == CControlKind::Label;
            const QRect r = control->geometry();
            placed.push_back(CPlaced{control, r, 0, bText ? qMax(0, control->sizeHint().width() - r.width()) : 0});
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [](const CPlaced& a, const CPlaced& b) { return a.original.left() < b.original.left(); });
        int oldRight = 0;
        int newRight = 0;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            CPlaced& c = placed[i];
            for (std::size_t j = 0; j < i; ++j) {
                const CPlaced& d = placed[j];
                const bool bSameRow =
                    d.original.top() <= c.original.bottom() && c.original.top() <= d.original.bottom();
                if (bSameRow && d.original.right() < c.original.left())
                    c.shift = qMax(c.shift, d.shift + d.grow);
            }
            c.control->setGeometry(c.original.adjusted(c.shift, 0, c.shift + c.grow, 0));
            oldRight = qMax(oldRight, c.original.right());
            newRight = qMax(newRight, c.original.right() + c.shift + c.grow);
        }
        const int extra = qMax(0, newRight - oldRight);
        if (group)
            group->resize(group->width() + extra, group->height());
        return extra;
    };

    const int left = fitPanel(true);
    if (left > 0) {
        for (const CControlTemplate& t : kTemplate) {
            QWidget* control = controls.value(t.nID);
            if (t.x >= kRightColumnX)
                control->move(control->x() + left, control->y());
            else if (t.kind == CControlKind::Tree)
                control->resize(control->width() + left, control->height());
        }
    }
    const int right = fitPanel(false);
    if (right > 0) {
        for (const int nID : {IDC_LIST_CONTENTS, IDC_STATIC_CONTENTS}) {
            QWidget* control = controls.value(nID);
            control->resize(control->width() + right, control->height());
        }
    }
    return left + right;
}

} // namespace

CQuandrelDlg::CQuandrelDlg(QWidget* parent)
    : CResizeDialog(parent), m_hIcon(LoadApplicationIcon()), m_pfnStartEject(StartEjectThread),
      m_units(font()), m_pPrompter(&CQtPrompter::Instance())
{
    s_strBrowsePath.clear();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false); // the status bar has the grip

    // The document speaks for the title and its modified mark.
    connect(&m_document, &CCatalogDocument::ModifiedChanged, this,
            [this](bool bModified) { m_title.SetModified(bModified); });
    connect(&m_document, &CCatalogDocument::TitleChanged, this,
            [this](const QString& title) { m_title.SetTitle(title); });
    connect(&m_document, &CCatalogDocument::RecentFilesChanged, this, &CQuandrelDlg::UpdateRecentMenu);

    m_commands = new CCommands(this);
    SetMenuBar(m_commands->MakeMenuBar());
    CreateControls();
    DoDataExchange();
    ConnectMessageMap();
    ConnectCommands();
    ConnectSpaceView();
    OnInitDialog();
    setAcceptDrops(true); // catalog files dropped onto the window are loaded
    RestoreSettings();
}

CQuandrelDlg::~CQuandrelDlg()
{
    // The views go after the item list (they are children of the window): empty them first so
    // that nothing can read a record that is gone.
    if (m_listModel)
        m_listModel->Clear();
    if (m_tree) {
        const QSignalBlocker blocker(m_tree);
        while (m_tree->topLevelItemCount() > 0)
            DeleteTreeNode(m_tree->topLevelItem(m_tree->topLevelItemCount() - 1));
    }
}

void CQuandrelDlg::SetPrompter(IPrompter* pPrompter)
{
    m_pPrompter = pPrompter ? pPrompter : &CQtPrompter::Instance();
}

void CQuandrelDlg::CreateControls()
{
    QWidget* client = ClientArea();
    QWidget* previousTabStop = nullptr;
    for (const CControlTemplate& t : kTemplate) {
        const QString text = QString::fromLatin1(t.text);
        QWidget* control = nullptr;
        int height = t.cy;
        switch (t.kind) {
        case CControlKind::Tree:
            control = new QTreeWidget(client);
            break;
        case CControlKind::List:
            control = new QTreeView(client);
            break;
        case CControlKind::PushButton: {
            auto* button = new QPushButton(text, client);
            // No default button: Enter never presses one.
            button->setAutoDefault(false);
            button->setDefault(false);
            control = button;
            break;
        }
        case CControlKind::Edit:
            control = new QLineEdit(client);
            break;
        case CControlKind::ComboBox:
            if (t.nID == IDC_COMBO_DRIVE)
                control = new CDriveBox(client);
            else
                control = new QComboBox(client);
            height = kComboClosedHeight;
            break;
        case CControlKind::CheckBox:
            control = new QCheckBox(text, client);
            break;
        case CControlKind::Label: {
            auto* label = new QLabel(text, client);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(t.align);
            control = label;
            break;
        }
        case CControlKind::GroupBox:
            control = new QGroupBox(text, client);
            break;
        }
        control->setObjectName(QStringLiteral("control%1").arg(t.nID));
        control->setGeometry(MapDialogRect(QRect(t.x, t.y, t.cx, height)));
        m_controls.insert(t.nID, control);
        if (t.kind == CControlKind::GroupBox) {
            // A group box only frames the controls drawn over it.
            control->lower();
        } else if (t.kind != CControlKind::Label) {
            if (previousTabStop)
                setTabOrder(previousTabStop, control);
            previousTabStop = control;
        }
    }
    const int extra = FitPanelsToText(m_controls);
    SetClientSize(MapDialogRect(QRect(0, 0, kTemplateWidth, kTemplateHeight)).size() + QSize(extra, 0));

    // The splitter spans the labels and the views; the tree keeps its width when the window
    // grows, the list takes the rest.
    QWidget* tree = GetDlgItem(IDC_TREE_CATALOGS);
    QWidget* list = GetDlgItem(IDC_LIST_CONTENTS);
    QWidget* treeLabel = GetDlgItem(IDC_STATIC_CATALOGS);
    const QRect area = treeLabel->geometry().united(tree->geometry()).united(list->geometry());
    m_splitter = new QSplitter(Qt::Horizontal, client);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(list->x() - (tree->x() + tree->width()));
    const int viewTop = tree->y() - area.y();
    const QList<int> widths{tree->width(), list->width()};
    m_splitter->addWidget(new CSplitterPane(treeLabel, tree, viewTop));
    m_pSpaceView = new CSpaceView(m_itemList);
    m_pContentsSwitch = new CContentsSwitch(GetDlgItem(IDC_STATIC_CONTENTS), list, m_pSpaceView);
    m_splitter->addWidget(new CSplitterPane(GetDlgItem(IDC_STATIC_CONTENTS), m_pContentsSwitch, viewTop));
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setGeometry(area);
    m_splitter->setSizes(widths);
    m_splitter->lower();
}

void CQuandrelDlg::DoDataExchange()
{
    m_tree = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_TREE_CATALOGS));
    m_list = qobject_cast<QTreeView*>(GetDlgItem(IDC_LIST_CONTENTS));
    m_comboDrive = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_DRIVE));
    m_comboDigits = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_DIGITS));
    m_editCatalogName = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_CATALOG_NAME));
    m_editPath = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_PATH));
    m_editDiskName = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_DISK_NAME));
    m_editStartAt = qobject_cast<QLineEdit*>(GetDlgItem(IDC_EDIT_START_AT));
    m_checkEject = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_EJECT));
    m_checkHidden = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_HIDDEN));

    // Catalog tree: labels edited by F2 or the context menu only. A click on the selected node
    // starts no edit: its delayed editor would open after focus had moved on and take the keys
    // typed into another control.
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSortingEnabled(false);
    // A deep folder widens the column: the tree scrolls sideways.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_treeDelegate = new CLabelEditDelegate(m_tree);
    m_tree->setItemDelegate(m_treeDelegate);

    // Contents list: a report of rows in their own order, or sorted by a click on a heading.
    m_listModel = new CContentsModel(m_list);
    m_list->setModel(m_listModel);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers); // F2 and the context menu, as the tree
    m_listSortCycle = new CHeaderSortCycle(
        m_list->header(), [this](int nColumn, Qt::SortOrder order) { m_listModel->SortRows(nColumn, order); });
    m_list->header()->setSectionsMovable(false);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listDelegate = new CLabelEditDelegate(m_list);
    m_list->setItemDelegate(m_listDelegate);
}

// The message map: every control notification to its handler (the commands: ConnectCommands).
// The close box reaches OnClose through closeEvent.
void CQuandrelDlg::ConnectMessageMap()
{
    auto button = [this](int nID) { return qobject_cast<QPushButton*>(GetDlgItem(nID)); };

    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CQuandrelDlg::OnTreeSelChanged);
    m_tree->installEventFilter(this); // OnTreeKeyDown
    connect(m_treeDelegate, &CLabelEditDelegate::EndLabelEdit, this,
            [this](const QModelIndex& index, const QString& text) {
                OnTreeEndLabelEdit(m_tree->itemFromIndex(index), text);
            });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CQuandrelDlg::OnListItemChanged);
    m_list->installEventFilter(this); // OnListKeyDown
    connect(m_listDelegate, &CLabelEditDelegate::EndLabelEdit, this,
            [this](const QModelIndex& index, const QString& text) { OnListEndLabelEdit(index.row(), text); });
    connect(m_comboDrive, &QComboBox::activated, this, &CQuandrelDlg::OnDriveSelChange);
    connect(m_checkHidden, &QCheckBox::toggled, this, &CQuandrelDlg::OnHiddenChanged);
    connect(button(IDC_BUTTON_BROWSE), &QPushButton::clicked, this, &CQuandrelDlg::OnBrowse);
    connect(button(IDC_BUTTON_ADD), &QPushButton::clicked, this, &CQuandrelDlg::OnAdd);
    connect(button(IDC_BUTTON_CREATE_NEW), &QPushButton::clicked, this, &CQuandrelDlg::OnCreateNew);
    connect(button(IDC_BUTTON_LOAD), &QPushButton::clicked, this, &CQuandrelDlg::OnLoad);
    connect(button(IDC_BUTTON_SAVE), &QPushButton::clicked, this, &CQuandrelDlg::OnSave);
    connect(button(IDC_BUTTON_CLOSE), &QPushButton::clicked, this, &CQuandrelDlg::OnCloseCatalogs);
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnListOpenRow(index.row()); });
    ConnectContextMenus();
}

bool CQuandrelDlg::OnInitDialog()
{
    CResizeDialog::OnInitDialog();

    setWindowIcon(m_hIcon);

    // One-part status bar along the bottom of the client area.
    m_statusBar = new QStatusBar(ClientArea());
    m_statusBar->setObjectName(QStringLiteral("control%1").arg(IDC_STATUS_BAR));
    m_statusBar->setSizeGripEnabled(true);
    m_statusText = new QLabel(m_statusBar);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusBar->addWidget(m_statusText, 1);
    const int statusHeight = m_statusBar->sizeHint().height();
    m_statusBar->setGeometry(0, ClientArea()->height() - statusHeight, ClientArea()->width(), statusHeight);
    m_controls.insert(IDC_STATUS_BAR, m_statusBar);

    SetupLayout();
    // "[*]" shows unsaved changes (setWindowModified).
    m_title.SetTitle(m_document.Title());

    FillDriveBox();
    m_checkEject->setChecked(true);
    m_editPath->setText(SystemDriveRoot());
    m_editDiskName->setText(QStringLiteral("Disk [C]"));
    m_editStartAt->setText(QStringLiteral("1"));
    for (int i = 1; i <= 10; ++i)
        m_comboDigits->insertItem(i - 1, QString::number(i));
    m_comboDigits->setCurrentIndex(2);
    m_editCatalogName->setText(QStringLiteral("Catalog1"));

    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);

    // Small icons from the shared icon table in both views (the tree's nodes take theirs from
    // the same table when they are made).
    m_listModel->SetImageList(GetSystemImageLists().pSmall);
    const int iconExtent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_list->setIconSize(QSize(iconExtent, iconExtent));
    m_tree->setIconSize(QSize(iconExtent, iconExtent));

    SetListColumns(LIST_MODE_DISKS, false);

    // The first tab stop has the focus.
    m_tree->setFocus();
    return true;
}

void CQuandrelDlg::OnRefreshDrives()
{
    // Media come and go: the drive box keeps the chosen mount when it is still there.
    FillDriveBox();
}

void CQuandrelDlg::FillDriveBox()
{
    static_cast<CDriveBox*>(m_comboDrive)->Refresh();
}

void CQuandrelDlg::SetupLayout()
{
    struct CAnchoredControl {
        int nID;
        CAnchor topLeft;
        CAnchor bottomRight;
    };
    static constexpr CAnchoredControl kAnchors[] = {
        {IDC_BUTTON_BROWSE, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_EDIT_PATH, ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
        {IDC_COMBO_DRIVE, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_CHECK_EJECT, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_CHECK_HIDDEN, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_EDIT_DISK_NAME, ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
        {IDC_COMBO_DIGITS, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_EDIT_START_AT, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_BUTTON_ADD, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_EDIT_CATALOG_NAME, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_BUTTON_CREATE_NEW, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_BUTTON_LOAD, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_BUTTON_SAVE, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_BUTTON_CLOSE, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_STATIC_PATH, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_STATIC_DISK_NAME, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_STATIC_CATALOG_NAME, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_STATIC_DIGITS, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_STATIC_START_AT, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE},
        {IDC_GROUP_CATALOG, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE},
        {IDC_GROUP_DISK_IMAGE, ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
        {IDC_STATUS_BAR, ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
    };
    // The tree, the list and their labels sit in the splitter, which grows with the window.
    AddControl(m_splitter, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
    for (const CAnchoredControl& a : kAnchors)
        AddControl(GetDlgItem(a.nID), a.topLeft, a.bottomRight);
}

void CQuandrelDlg::SetListColumns(qint32 nMode, bool bRemoveOld)
{
    // The model replaces the whole column set at once, so the old columns always go; the flag
    // only tells whether there were any.
    Q_UNUSED(bRemoveOld);
    QStringList headings;
    if (nMode == LIST_MODE_FILES) {
        for (const char* heading : kFileColumns)
            headings.append(QString::fromLatin1(heading));
    } else {
        for (const char* heading : kDiskColumns)
            headings.append(QString::fromLatin1(heading));
    }
    m_listModel->SetColumns(nMode, headings);
    m_listSortCycle->Reset();
    // The name takes the spare width; sizes of 13 digits and full dates fit without clipping.
    QHeaderView* header = m_list->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int sizeColumn = nMode == LIST_MODE_FILES ? 2 : 1;
    FitListColumn(sizeColumn, SizeColumnSample());
    FitListColumn(sizeColumn + 1, DateColumnSample());
    if (nMode == LIST_MODE_FILES)
        FitListColumn(1, QString());
    m_nListMode = nMode;
}

void CQuandrelDlg::FitListColumn(int nColumn, const QString& longest)
{
    QHeaderView* header = m_list->header();
    header->setSectionResizeMode(nColumn, QHeaderView::Interactive);
    // The heading leaves room for the sort arrow.
    const QString heading = m_listModel->headerData(nColumn, Qt::Horizontal).toString();
    const int arrow = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    header->resizeSection(nColumn, qMax(FitColumnWidth(m_list, longest), FitColumnWidth(m_list, heading) + arrow));
}

void CQuandrelDlg::SetStatusText(const QString& text)
{
    m_statusText->setText(text);
}

QString CQuandrelDlg::StatusText() const
{
    return m_statusText->text();
}

void CQuandrelDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept(); // never ends the dialog, never presses a button
        return;
    default:
        CResizeDialog::keyPressEvent(event);
    }
}

void CQuandrelDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    // OnClose ends the dialog, or leaves it open when the user chose to stay.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

bool CQuandrelDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_tree || watched == m_list)) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        // Keys a label editor passes on (Enter confirms the edit) are not the view's.
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus != watched && static_cast<QWidget*>(watched)->isAncestorOf(focus))
            return CResizeDialog::eventFilter(watched, event);
        if (key == Qt::Key_Backspace || (key == Qt::Key_Up && keyEvent->modifiers() == Qt::AltModifier)) {
            OnGoToParent();
            return true;
        }
        if (watched == m_list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            const QModelIndex current = m_list->currentIndex();
            if (current.isValid())
                OnListOpenRow(current.row());
            return true;
        }
        if (key == Qt::Key_Delete || key == Qt::Key_F2 || (key == Qt::Key_Asterisk && watched == m_tree)) {
            if (watched == m_tree)
                OnTreeKeyDown(key);
            else
                OnListKeyDown(key);
            return true;
        }
    }
    return CResizeDialog::eventFilter(watched, event);
}
