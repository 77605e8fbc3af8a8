// The main window: controls at their template places, the anchors on growth, the start-up state,
// the menu, the tab order, and Enter and Escape doing nothing.

#include "tests/ui/scripted_prompter.h"
#include "ui/CQuandrelDlg.h"
#include "ui/DriveList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// How a control follows the window when it grows by (dx, dy).
enum class Follow { Stays, TallerOnly, GrowsBoth, MovesBoth, MovesDown, MovesDownWider, WiderOnly };

// One row of the table below. The id is looked up with GetDlgItem, rect goes through MapDialogRect
// before any pixel comparison, and follow tells Expected how the control moves on growth.
struct ControlCase {
    int id;
    const char* text; // expected caption, nullptr when the control has none
    QRect rect;       // template rectangle in dialog units (combo boxes: the closed box)
    Follow follow;
};

// The first sixteen rows list the focusable controls in the same order the tab-order test demands.
// Labels and the two group boxes follow them.
const ControlCase kControls[] = {
    {1000, nullptr, {4, 16, 176, 190}, Follow::TallerOnly},
    {1001, nullptr, {184, 16, 358, 190}, Follow::GrowsBoth},
    {1003, "&...", {338, 223, 40, 13}, Follow::MovesBoth},
    {1008, nullptr, {216, 223, 60, 13}, Follow::MovesDownWider},
    {1016, nullptr, {278, 223, 56, 13}, Follow::MovesBoth},
    {1023, "&Eject media", {382, 223, 50, 13}, Follow::MovesBoth},
    {1031, "Hi&dden files", {436, 223, 54, 13}, Follow::MovesBoth},
    {1009, nullptr, {216, 240, 48, 13}, Follow::MovesDownWider},
    {1019, nullptr, {294, 240, 40, 13}, Follow::MovesBoth},
    {1020, nullptr, {382, 240, 50, 13}, Follow::MovesBoth},
    {1002, "&Add", {494, 223, 46, 30}, Follow::MovesBoth},
    {1006, nullptr, {36, 223, 86, 13}, Follow::MovesDown},
    {1004, "Create &new", {126, 223, 50, 13}, Follow::MovesDown},
    {1007, "&Load...", {8, 240, 55, 13}, Follow::MovesDown},
    {1005, "&Save", {67, 240, 55, 13}, Follow::MovesDown},
    {1018, "&Close", {126, 240, 50, 13}, Follow::MovesDown},
    {1010, "Catalogs", {4, 4, 176, 10}, Follow::Stays},
    {1011, "Contents", {184, 4, 358, 10}, Follow::WiderOnly}, // as wide as the list below it
    {1014, "Path:", {188, 223, 26, 13}, Follow::MovesDown},
    {1015, "Name:", {188, 240, 26, 13}, Follow::MovesDown},
    {1017, "Name:", {8, 223, 26, 13}, Follow::MovesDown},
    {1021, "Digits:", {266, 240, 26, 13}, Follow::MovesBoth},
    {1022, "Start [C] at:", {338, 240, 40, 13}, Follow::MovesBoth},
    {1012, "Catalog", {4, 210, 176, 49}, Follow::MovesDown},
    {1013, "Disk Image", {184, 210, 358, 49}, Follow::MovesDownWider},
};

// Returns an empty string for anything that is not a button, label or group box, so it is only
// compared where the table gives a caption.
QString CaptionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

// Applies the anchor rule to a rectangle measured before the growth. With dx 137 and dy 61,
// MovesDownWider turns (10, 20, 60, 13) into (10, 81, 197, 13).
QRect Expected(const QRect& r, Follow follow, int dx, int dy)
{
    switch (follow) {
    case Follow::Stays:
        return r;
    case Follow::TallerOnly:
        return r.adjusted(0, 0, 0, dy);
    case Follow::GrowsBoth:
        return r.adjusted(0, 0, dx, dy);
    case Follow::MovesBoth:
        return r.translated(dx, dy);
    case Follow::MovesDown:
        return r.translated(0, dy);
    case Follow::MovesDownWider:
        return r.translated(0, dy).adjusted(0, 0, dx, 0);
    case Follow::WiderOnly:
        return r.adjusted(0, 0, dx, 0);
    }
    // Reached only for a value outside the seven enumerators, all of which the switch returns for.
    return r;
}

// A control's rectangle in the client area (the tree and the list sit in a splitter).
QRect InClient(const CQuandrelDlg& dlg, const QWidget* control)
{
    // Controls inside the splitter have geometry relative to it, so the origin is mapped into the
    // client area to compare with template rectangles.
    return QRect(control->mapTo(dlg.ClientArea(), QPoint(0, 0)), control->size());
}

QStringList Headings(const CQuandrelDlg& dlg)
{
    QStringList headings;
    // One heading per model column, read in column order.
    for (int i = 0; i < dlg.m_listModel->columnCount(); ++i)
        headings << dlg.m_listModel->headerData(i, Qt::Horizontal).toString();
    return headings;
}

class MainDialog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Installed before show, so any question the dialog asks is answered by the script. With
        // nothing queued, that answer is cancel.
        dlg.SetPrompter(&prompter);
        dlg.show();
        // Geometry is only read after the window is exposed and laid out. The ASSERT stops the
        // test otherwise.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    CScriptedPrompter prompter;
    // Declared after the prompter, so the dialog is destroyed first while the prompter it points
    // to still exists.
    CQuandrelDlg dlg;
};

} // namespace

// Where the font needs more room than the template gives a text, the control grows and what lies
// to its right in its row moves along; otherwise the template rectangle holds.
TEST_F(MainDialog, PlacesEveryControlAtItsTemplateRectangle)
{
    // One base unit: 4 dialog units across, 8 down, from the dialog font.
    const QFontMetrics metrics(dlg.font());
    // Fifty-two letters divided by 26 gives twice the average width, and (x + 1) / 2 rounds it.
    // For example, 390 px gives 15, then (15 + 1) / 2 = 8 px for a 7.5 px average.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(dlg.MapDialogRect(QRect(0, 0, 4, 8)), QRect(0, 0, (letters / 26 + 1) / 2, metrics.height()));

    // 546 by 279 dialog units is the template's client size.
    const QSize templateSize = dlg.MapDialogRect(QRect(0, 0, 546, 279)).size();
    EXPECT_EQ(dlg.ClientArea()->height(), templateSize.height());
    // Only the width may exceed the template, where longer texts push controls along their row.
    EXPECT_GE(dlg.ClientArea()->width(), templateSize.width());
    // The horizontal slack a control may have been pushed over. It is zero when the font fits the
    // template.
    const int extra = dlg.ClientArea()->width() - templateSize.width();
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.id);
        QWidget* control = dlg.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(dlg.ClientArea()->isAncestorOf(control));
        const QRect expected = dlg.MapDialogRect(c.rect);
        const QRect actual = InClient(dlg, control);
        EXPECT_EQ(actual.top(), expected.top());
        EXPECT_EQ(actual.height(), expected.height());
        // Left edges may move right by at most the slack, widths only grow, and tops and heights
        // stay exact.
        EXPECT_GE(actual.left(), expected.left());
        EXPECT_LE(actual.left(), expected.left() + extra);
        EXPECT_GE(actual.width(), expected.width());
        if (extra == 0) {
            EXPECT_EQ(actual, expected);
        }
        if (c.text) {
            EXPECT_EQ(CaptionOf(control), QString::fromLatin1(c.text));
        }
    }
    // Controls of one row of a panel keep their order and never overlap.
    for (const ControlCase& a : kControls) {
        for (const ControlCase& b : kControls) {
            // Only pairs in the bottom panels are checked (y at least 210), never the tall group
            // boxes, and only where a ends before b starts and their template rows overlap
            // vertically. The 30-unit Add button spans both rows, so it is compared with controls
            // of both.
            if (a.rect.y() < 210 || b.rect.y() < 210 || a.rect.height() > 30 || b.rect.height() > 30 ||
                a.rect.x() + a.rect.width() > b.rect.x() || !(a.rect.top() <= b.rect.bottom() && b.rect.top() <= a.rect.bottom()))
                continue;
            // Checks that widening a control in a row never lets its neighbour slide under it.
            EXPECT_LE(dlg.GetDlgItem(a.id)->geometry().right(), dlg.GetDlgItem(b.id)->geometry().left())
                << a.id << " before " << b.id;
        }
    }
    // The status bar spans the bottom of the client area.
    const QRect status = dlg.m_statusBar->geometry();
    EXPECT_EQ(status.left(), 0);
    EXPECT_EQ(status.width(), dlg.ClientArea()->width());
    // QRect::bottom is top + height - 1, so this puts the bar's last pixel row on the client's
    // last row.
    EXPECT_EQ(status.bottom(), dlg.ClientArea()->height() - 1);
    EXPECT_TRUE(dlg.m_statusBar->isSizeGripEnabled());
    // The status bar is reachable by id like any template control.
    EXPECT_EQ(dlg.GetDlgItem(1500), dlg.m_statusBar);
    // No push button is a default button.
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) {
        // With no default or auto-default button, Enter has no button to press. The
        // Enter-and-Escape test depends on this.
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
}

// At the default font every button, check box and label is at least as wide as its text needs.
TEST_F(MainDialog, NoControlClipsItsText)
{
    for (QWidget* control : dlg.ClientArea()->findChildren<QWidget*>()) {
        // Only buttons and labels carry a text whose needed width sizeHint reports.
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control))
            continue;
        if (!control->isVisible())
            continue;
        // The control's actual width must reach the width its hint asks for.
        EXPECT_GE(control->width(), control->sizeHint().width())
            << control->objectName().toStdString() << " " << CaptionOf(control).toStdString();
    }
}

TEST_F(MainDialog, GrowingMovesAndStretchesTheControlsByTheirAnchors)
{
    // Rectangles are recorded in pixels after start-up, so the expectations hold whatever slack
    // the font added.
    QHash<int, QRect> before;
    for (const ControlCase& c : kControls)
        before.insert(c.id, InClient(dlg, dlg.GetDlgItem(c.id)));
    const QRect statusBefore = dlg.m_statusBar->geometry();
    const QSize clientBefore = dlg.ClientArea()->size();

    const int dx = 137;
    const int dy = 61;
    dlg.resize(dlg.size() + QSize(dx, dy));
    // Lets the resize events be handled so the anchors are applied before measuring.
    QCoreApplication::processEvents();
    // The whole growth must reach the client area. The menu bar and frame take none of it.
    ASSERT_EQ(dlg.ClientArea()->size(), clientBefore + QSize(dx, dy));

    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.id);
        // A MovesBoth control at (500, 400) is expected at (637, 461).
        EXPECT_EQ(InClient(dlg, dlg.GetDlgItem(c.id)), Expected(before.value(c.id), c.follow, dx, dy));
    }
    // The status bar stays at the left edge, keeps to the bottom and widens with the window.
    EXPECT_EQ(dlg.m_statusBar->geometry(), Expected(statusBefore, Follow::MovesDownWider, dx, dy));

    // Back at the initial size, everything is where the template put it.
    dlg.resize(dlg.InitialSize());
    QCoreApplication::processEvents();
    for (const ControlCase& c : kControls)
        EXPECT_EQ(InClient(dlg, dlg.GetDlgItem(c.id)), before.value(c.id)) << c.id;
}

TEST_F(MainDialog, CannotShrinkBelowTheInitialSize)
{
    const QSize initial = dlg.InitialSize();
    EXPECT_EQ(dlg.minimumSize(), initial);
    // Qt clamps a resize to the minimum size, so the size stays at the initial one.
    dlg.resize(initial - QSize(100, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), initial);
}

TEST_F(MainDialog, StartsWithTheDefaultsAndNoCatalog)
{
    // Qt shows the "[*]" placeholder only while the window is marked modified.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quandrel[*]"));
    EXPECT_FALSE(dlg.isWindowModified());
    EXPECT_FALSE(dlg.m_hIcon.isNull());
    EXPECT_FALSE(dlg.windowIcon().isNull());

    const int root = dlg.m_comboDrive->findData(SystemDriveRoot());
    // Asserted, so a missing root never gives a negative index to the lines below.
    ASSERT_GE(root, 0);
    EXPECT_EQ(dlg.m_comboDrive->currentIndex(), root);
    // The drive's text must end with its root in parentheses.
    EXPECT_TRUE(dlg.m_comboDrive->itemText(root).endsWith(QStringLiteral(" (%1)").arg(SystemDriveRoot())));
    for (int i = 0; i < dlg.m_comboDrive->count(); ++i)
        EXPECT_FALSE(dlg.m_comboDrive->itemData(i).toString().startsWith(QStringLiteral("/proc")));
    EXPECT_TRUE(dlg.m_checkEject->isChecked());
    EXPECT_FALSE(dlg.m_checkHidden->isChecked());
    EXPECT_EQ(dlg.m_editPath->text(), SystemDriveRoot());
    EXPECT_EQ(dlg.m_editDiskName->text(), QStringLiteral("Disk [C]"));
    EXPECT_EQ(dlg.m_editStartAt->text(), QStringLiteral("1"));
    ASSERT_EQ(dlg.m_comboDigits->count(), 10);
    // Digit choices run from "1" to "10", and 3 is selected at start-up.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dlg.m_comboDigits->itemText(i), QString::number(i + 1));
    EXPECT_EQ(dlg.m_comboDigits->currentText(), QStringLiteral("3"));
    EXPECT_EQ(dlg.m_editCatalogName->text(), QStringLiteral("Catalog1"));

    EXPECT_EQ(dlg.m_nListMode, LIST_MODE_DISKS);
    // In disk mode the list shows the disk columns and no rows.
    EXPECT_EQ(Headings(dlg), (QStringList{"Disk Name", "Size", "Date"}));
    EXPECT_EQ(dlg.m_listModel->rowCount(), 0);
    EXPECT_EQ(dlg.m_list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dlg.m_list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(dlg.m_list->header()->sectionsClickable()); // a click sorts
    EXPECT_EQ(dlg.m_tree->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.StatusText(), QString());
    EXPECT_EQ(dlg.m_itemList.GetCount(), 0);
    EXPECT_TRUE(dlg.Document().CurrentFile().isEmpty());
    EXPECT_TRUE(dlg.Document().IsUntitled());
    // With no catalog loaded, the document has no file and is untitled and unmodified.
    EXPECT_FALSE(dlg.Document().IsModified());
}

TEST_F(MainDialog, HasTheMenuWithItsCommands)
{
    auto* menuBar = dlg.findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    // The menu bar sits above the client area, outside the anchored controls.
    EXPECT_LT(menuBar->geometry().bottom(), dlg.ClientArea()->y());
    const QList<QAction*> menus = menuBar->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Sea&rch"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("&Help"));

    // id 0: a separator; -1 a submenu, -2 an action of the window's own.
    const QVector<QPair<int, QString>> file = {
        {32775, "&Load..."},
        {32776, "&Save"},
        {32777, "Save &As..."},
        {32778, "&Close"},
        {-1, "&Recent Files"}, // a submenu
        {0, ""},
        {32773, "Export To CS&V..."},
        {32774, "Export To HT&ML..."},
        {32800, "Export To &Browsable HTML..."},
        {32803, "&Publish to Library..."},
        {0, ""},
        {32791, "&Update Disk..."},
        {0, ""},
        {32771, "E&xit"},
    };
    const QList<QAction*> fileItems = menus[0]->menu()->actions();
    // A size check first, so an extra or missing item fails before indexing.
    ASSERT_EQ(fileItems.size(), file.size());
    for (int i = 0; i < file.size(); ++i) {
        SCOPED_TRACE(i);
        // An item is a separator exactly where the table's id is 0.
        EXPECT_EQ(fileItems[i]->isSeparator(), file[i].first == 0);
        if (file[i].first == 0)
            continue;
        EXPECT_EQ(fileItems[i]->text(), file[i].second);
        if (file[i].first < 0) {
            // -1 must carry a submenu and -2 must not. Neither is looked up by command id.
            EXPECT_EQ(fileItems[i]->menu() != nullptr, file[i].first == -1);
            continue;
        }
        // The command id must map to this very action object.
        EXPECT_EQ(dlg.GetMenuCommand(file[i].first), fileItems[i]);
    }
    const QList<QAction*> searchItems = menus[1]->menu()->actions();
    ASSERT_EQ(searchItems.size(), 2);
    EXPECT_EQ(searchItems[0]->text(), QStringLiteral("&Find..."));
    EXPECT_EQ(searchItems[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(dlg.GetMenuCommand(32779), searchItems[0]);
    EXPECT_EQ(searchItems[1]->text(), QStringLiteral("Find &Duplicates..."));
    EXPECT_EQ(dlg.GetMenuCommand(32790), searchItems[1]);
    const QList<QAction*> helpItems = menus[2]->menu()->actions();
    ASSERT_EQ(helpItems.size(), 2);
    EXPECT_EQ(helpItems[0]->text(), QStringLiteral("&Using Quandrel"));
    EXPECT_EQ(helpItems[1]->text(), QStringLiteral("&About..."));
    EXPECT_EQ(dlg.GetMenuCommand(32772), helpItems[1]);

    // Within a menu each access letter opens one item only.
    for (QAction* menu : menus) {
        QSet<QChar> letters;
        for (QAction* item : menu->menu()->actions()) {
            // Only the first '&' counts, and an '&' at the end of the text is skipped. Letters are
            // lower-cased so "&S" and "&s" collide. In the File menu the letters L, S, A, C, R, V,
            // M, B, P, U and X are all distinct.
            const qsizetype amp = item->text().indexOf(QLatin1Char('&'));
            if (amp < 0 || amp + 1 >= item->text().size())
                continue;
            const QChar letter = item->text().at(amp + 1).toLower();
            EXPECT_FALSE(letters.contains(letter)) << menu->text().toStdString() << ": " << item->text().toStdString();
            letters.insert(letter);
        }
    }
}

TEST_F(MainDialog, TabOrderFollowsTheTemplate)
{
    // The same ids, in the same order, as the first sixteen rows of kControls.
    const int order[] = {1000, 1001, 1003, 1008, 1016, 1023, 1031, 1009, 1019,
                         1020, 1002, 1006, 1004, 1007, 1005, 1018};
    QSet<QWidget*> stops;
    for (const int id : order)
        stops.insert(dlg.GetDlgItem(id));
    // Labels, group boxes and inner widgets in the focus chain are stepped over by the inner loop.
    // The chain is circular and w itself is a stop, so that loop always ends.
    QWidget* w = dlg.GetDlgItem(order[0]);
    for (std::size_t i = 1; i < std::size(order); ++i) {
        do
            w = w->nextInFocusChain();
        while (!stops.contains(w));
        // The next stop found must be the next id in the order.
        EXPECT_EQ(w, dlg.GetDlgItem(order[i])) << "after " << order[i - 1];
    }
}

TEST_F(MainDialog, EnterAndEscapeDoNothingAnywhere)
{
    // The dialog itself, plus every control in the table, labels and group boxes included.
    QList<QWidget*> targets{&dlg};
    for (const ControlCase& c : kControls)
        targets << dlg.GetDlgItem(c.id);
    for (QWidget* target : targets) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            // ASSERT, so the loop stops at the first key that closed the window.
            ASSERT_TRUE(dlg.isVisible()) << target->objectName().toStdString() << " key " << key;
        }
    }
    // Not even the focused "Create new" button is pressed.
    EXPECT_EQ(dlg.m_tree->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.m_itemList.GetCount(), 0);
    // Enter pressed nothing: no catalog node, no item, and no question asked.
    EXPECT_EQ(prompter.calls.size(), 0);
}

TEST_F(MainDialog, CloseBoxAndExitEndTheDialog)
{
    // close returns true only when the close event was accepted.
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());

    // Shown again and exposed before the Exit command, so its hiding is seen on its own.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.GetMenuCommand(ID_FILE_EXIT)->trigger();
    EXPECT_FALSE(dlg.isVisible());
}
