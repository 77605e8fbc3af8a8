// The window by keyboard: mnemonics that never collide, the desktop's shortcuts, and moving
// through the tree from the contents list.

#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CFindDialog.h"
#include "ui/CQuandrelDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// The mnemonic letter of a text, upper-cased ("&&" is a literal ampersand); null when none.
QChar Mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toUpper();
    }
    return QChar();
}

// Records each mnemonic of one scope and reports every letter that comes twice.
class CMnemonicScope
{
  public:
    explicit CMnemonicScope(QString name) : m_name(std::move(name)) {}
    void Add(const QString& text)
    {
        const QChar letter = Mnemonic(text);
        if (letter.isNull())
            return;
        if (m_owners.contains(letter))
            m_clashes << QStringLiteral("%1: '%2' and '%3'").arg(m_name, m_owners.value(letter), text);
        else
            m_owners.insert(letter, text);
    }
    const QStringList& Clashes() const { return m_clashes; }

  private:
    QString m_name;
    QHash<QChar, QString> m_owners;
    QStringList m_clashes;
};

void WalkMenu(QMenu* menu, QStringList& clashes)
{
    CMnemonicScope scope(menu->title());
    for (QAction* action : menu->actions()) {
        scope.Add(action->text());
        if (action->menu())
            WalkMenu(action->menu(), clashes);
    }
    clashes << scope.Clashes();
}

// Every shared mnemonic of a window: its buttons, check boxes, group boxes, labels with a buddy
// and menu titles share one scope; each menu (and submenu) is a scope of its own.
QStringList SharedMnemonics(QWidget* window)
{
    QStringList clashes;
    CMnemonicScope scope(window->windowTitle());
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window)
            continue; // another window (a panel owned by this one)
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            scope.Add(button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            scope.Add(group->title());
        else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            scope.Add(label->text());
        else if (auto* menuBar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : menuBar->actions()) {
                scope.Add(action->text());
                if (action->menu())
                    WalkMenu(action->menu(), clashes);
            }
        }
    }
    clashes << scope.Clashes();
    return clashes;
}

TEST(Mnemonics, WalkFindsASharedLetter)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("probe"));
    auto* layout = new QVBoxLayout(&window);
    auto* save = new QPushButton(QStringLiteral("&Save"), &window);
    auto* menuBar = new QMenuBar(&window);
    QMenu* search = menuBar->addMenu(QStringLiteral("&Search"));
    search->addAction(QStringLiteral("&Find..."));
    search->addAction(QStringLiteral("&Find next"));
    layout->addWidget(save);
    EXPECT_EQ(SharedMnemonics(&window).size(), 2) << SharedMnemonics(&window).join(QLatin1Char('\n')).toStdString();
}

TEST(Mnemonics, NoWindowSharesALetter)
{
    CQuandrelDlg dlg;
    EXPECT_EQ(SharedMnemonics(&dlg), QStringList());
    CFindDialog panel(&dlg);
    EXPECT_EQ(SharedMnemonics(&panel), QStringList());
}

// Menus built at run time: the context menu of every kind of record, in the tree and in the
// list, and the Recent Files menu once it holds entries.
TEST(Mnemonics, NoMenuBuiltAtRunTimeSharesALetter)
{
    CQuandrelDlg dlg;
    const Rec kCatalog[] = {
        {0, ITEM_CATALOG, "Cat", 1}, {1, ITEM_DISK, "Disk", 1}, {2, ITEM_FOLDER, "dir", 1}, {3, ITEM_FILE, "f", 1},
    };
    LoadRecords(dlg, kCatalog, std::size(kCatalog));
    QStringList clashes;
    int menus = 0;
    for (POSITION pos = dlg.m_itemList.GetHeadPosition(); pos; pos = dlg.m_itemList.Next(pos)) {
        for (const bool bListRow : {false, true}) {
            QMenu* menu = dlg.MakeContextMenu(pos, bListRow);
            menu->setTitle(QStringLiteral("context menu of ") + QString(dlg.m_itemList.GetAt(pos).name));
            WalkMenu(menu, clashes);
            EXPECT_GE(menu->actions().size(), 5);
            delete menu;
            ++menus;
        }
    }
    EXPECT_EQ(menus, 8);
    for (QMenu* menu : dlg.findChildren<QMenu*>()) {
        if (menu->title() == QLatin1String("&Recent Files"))
            WalkMenu(menu, clashes);
    }
    EXPECT_EQ(clashes, QStringList());

    // The walk does see a clash in a context menu.
    QMenu probe;
    probe.addAction(QStringLiteral("&Rename"));
    probe.addAction(QStringLiteral("P&roperties"));
    QStringList found;
    WalkMenu(&probe, found);
    EXPECT_EQ(found.size(), 1);
}

class Keyboard : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    void Activate()
    {
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    QTreeWidgetItem* Node(const QStringList& path) { return FindNodeByPath(dlg.m_tree, path); }
    QString CurrentRowName() { return dlg.m_list->currentIndex().siblingAtColumn(0).data().toString(); }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(Keyboard, ShortcutsReachTheirCommands)
{
    const struct {
        QKeySequence keys;
        int nID;
    } kCases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_LOAD},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ID_FILE_SAVE_AS},
        {QKeySequence(Qt::CTRL | Qt::Key_W), ID_FILE_CLOSE},
        {QKeySequence(Qt::Key_F1), ID_HELP_USING},
        {QKeySequence(Qt::Key_F5), ID_VIEW_REFRESH_DRIVES},
        {QKeySequence(Qt::CTRL | Qt::Key_F), ID_SEARCH_FIND},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), ID_FILE_EXIT}, // last: it ends the window
    };
    for (const auto& c : kCases) {
        Activate();
        QAction* command = dlg.GetMenuCommand(c.nID);
        ASSERT_NE(command, nullptr) << c.nID;
        QSignalSpy triggered(command, &QAction::triggered);
        QTest::keySequence(dlg.m_tree, c.keys);
        EXPECT_EQ(triggered.count(), 1) << c.keys.toString().toStdString();
    }
    // What the commands did: the open and save dialogs were asked for, the help was shown, and
    // Exit closed the window.
    QStringList asked;
    for (const CScriptedPrompter::Call& call : prompter.calls)
        asked << call.text.left(13);
    EXPECT_EQ(asked, (QStringList{"Open", "Save As", "Save As", "Create new ma"}));
    EXPECT_EQ(prompter.calls.last().caption, QStringLiteral("Quandrel Help"));
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(Keyboard, EnterOpensRowsAndBackspaceGoesUp)
{
    const Rec kCatalog[] = {
        {0, ITEM_CATALOG, "Cat", 30}, {1, ITEM_DISK, "Disk 1", 30}, {2, ITEM_FOLDER, "docs", 20},
        {3, ITEM_FOLDER, "old", 20},  {4, ITEM_FILE, "a.txt", 20},  {2, ITEM_FILE, "b.txt", 10},
    };
    LoadRecords(dlg, kCatalog, std::size(kCatalog));
    dlg.m_list->setFocus();

    // Catalog -> disk -> folder -> folder by Enter on the first row; a file row stays where it is.
    for (const QStringList& path : {QStringList{"Cat", "Disk 1"}, QStringList{"Cat", "Disk 1", "docs"},
                                    QStringList{"Cat", "Disk 1", "docs", "old"}}) {
        dlg.m_list->setCurrentIndex(dlg.m_listModel->index(0, 0));
        QTest::keyClick(dlg.m_list, Qt::Key_Return);
        EXPECT_EQ(dlg.m_tree->currentItem(), Node(path)) << path.join('/').toStdString();
    }
    dlg.m_list->setCurrentIndex(dlg.m_listModel->index(0, 0));
    QTest::keyClick(dlg.m_list, Qt::Key_Enter);
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat", "Disk 1", "docs", "old"}));

    // Without setting the row by hand: each opened folder's first row is current and selected,
    // so Enter alone goes deeper.
    dlg.SelectNode(Node({"Cat"}));
    dlg.m_list->setCurrentIndex(dlg.m_listModel->index(0, 0));
    for (const QStringList& path : {QStringList{"Cat", "Disk 1"}, QStringList{"Cat", "Disk 1", "docs"},
                                    QStringList{"Cat", "Disk 1", "docs", "old"}}) {
        QTest::keyClick(dlg.m_list, Qt::Key_Return);
        EXPECT_EQ(dlg.m_tree->currentItem(), Node(path)) << path.join('/').toStdString();
        EXPECT_EQ(dlg.m_list->currentIndex().row(), 0);
        EXPECT_TRUE(dlg.m_list->selectionModel()->isRowSelected(0, QModelIndex()));
    }

    // Up again, by Backspace and by Alt+Up, from the list and from the tree; the node left
    // behind is the current row.
    QTest::keyClick(dlg.m_list, Qt::Key_Backspace);
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat", "Disk 1", "docs"}));
    EXPECT_EQ(CurrentRowName(), QStringLiteral("old"));
    QTest::keyClick(dlg.m_tree, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat", "Disk 1"}));
    EXPECT_EQ(CurrentRowName(), QStringLiteral("docs"));
    QTest::keyClick(dlg.m_list, Qt::Key_Backspace);
    QTest::keyClick(dlg.m_list, Qt::Key_Backspace); // at a root: stays
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat"}));

    // A double-click opens a row as Enter does.
    QCoreApplication::processEvents(); // the list lays its rows out
    const QRect disk = dlg.m_list->visualRect(dlg.m_listModel->index(0, 0));
    // (a real double-click is a press and release, then the double-click event)
    QTest::mouseClick(dlg.m_list->viewport(), Qt::LeftButton, {}, disk.center());
    QTest::mouseDClick(dlg.m_list->viewport(), Qt::LeftButton, {}, disk.center());
    EXPECT_EQ(dlg.m_tree->currentItem(), Node({"Cat", "Disk 1"}));
}

} // namespace
