// Renames start only when asked for (F2, the context menu; tested with the views): a second click
// on the selected node or row followed by a click into another control must not open an editor
// that takes the keys typed there.

#include "tests/ui/scripted_prompter.h"
#include "tests/ui/window_fixtures.h"
#include "ui/CQuandrelDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

const Rec kCatalog[] = {
    {0, ITEM_CATALOG, "Catalog1", 10},
    {1, ITEM_DISK, "Disk 001", 10},
    {2, ITEM_FOLDER, "docs", 10},
    {3, ITEM_FILE, "a.txt", 10},
};

class LabelEdit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dlg.SetPrompter(&prompter);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        LoadRecords(dlg, kCatalog, std::size(kCatalog));
    }

    // Types into whatever has the focus, as the keyboard does.
    static void TypeIntoFocus(const QString& text)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, text);
    }

    QString Name(int index)
    {
        POSITION pos = dlg.m_itemList.GetHeadPosition();
        for (int i = 0; i < index; ++i)
            pos = dlg.m_itemList.Next(pos);
        return dlg.m_itemList.GetAt(pos).name;
    }

    CScriptedPrompter prompter;
    CQuandrelDlg dlg;
};

TEST_F(LabelEdit, ASecondClickThenTypingInThePathBoxRenamesNothing)
{
    // Tree: the selected catalog clicked again; list: the selected row clicked again.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dlg.m_tree),
                                    static_cast<QAbstractItemView*>(dlg.m_list)}) {
        SCOPED_TRACE(view == dlg.m_tree ? "tree" : "list");
        dlg.SelectNode(FindNodeByPath(dlg.m_tree, {"Catalog1"}));
        const QModelIndex index = view == dlg.m_tree ? dlg.m_tree->currentIndex() : dlg.m_listModel->index(0, 0);
        view->setFocus();
        view->setCurrentIndex(index);
        const QPoint point = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseClick(dlg.m_editPath, Qt::LeftButton);
        dlg.m_editPath->setFocus(Qt::MouseFocusReason); // as the click gives it
        dlg.m_editPath->selectAll();
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        TypeIntoFocus(QStringLiteral("/media/cd"));

        EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("/media/cd"));
        EXPECT_EQ(Name(0), QStringLiteral("Catalog1"));
        EXPECT_EQ(Name(1), QStringLiteral("Disk 001"));
        EXPECT_FALSE(dlg.Document().IsModified());
    }
}

} // namespace
