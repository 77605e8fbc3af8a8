// CResizeDialog on a small fixture: offsets measured at registration, the integer anchor
// arithmetic on growth, and the minimum size.

#include "ui/CResizeDialog.h"

#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class CFixtureDialog : public CResizeDialog
{
  public:
    QLabel* fixed = nullptr;
    QLabel* stretched = nullptr;
    QLabel* centred = nullptr;
    QLabel* oddAnchor = nullptr;

    CFixtureDialog()
    {
        auto* menu = new QMenuBar;
        menu->addMenu(QStringLiteral("&File"));
        SetMenuBar(menu);
        fixed = Make(10, 10, 20, 20);
        stretched = Make(10, 40, 180, 50);
        centred = Make(90, 40, 20, 20);
        oddAnchor = Make(150, 5, 30, 10);
        SetClientSize(QSize(200, 100));
        OnInitDialog();
        AddControl(fixed, ANCHOR_BOTTOM_RIGHT);
        AddControl(stretched, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        AddControl(centred, ANCHOR_MIDDLE_CENTER);
        // Only the exact pair (-1, -1) stands for "no bottom-right anchor".
        AddControl(oddAnchor, ANCHOR_TOP_LEFT, CAnchor{-1, 5});
    }

  private:
    QLabel* Make(int x, int y, int w, int h)
    {
        auto* label = new QLabel(ClientArea());
        label->setGeometry(x, y, w, h);
        return label;
    }
};

void GrowClientTo(CFixtureDialog& dlg, int width, int height)
{
    const QSize frame = dlg.size() - dlg.ClientArea()->size();
    dlg.resize(QSize(width, height) + frame);
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.ClientArea()->size(), QSize(width, height));
}

} // namespace

TEST(ResizeDialog, KeepsEveryRectangleAtTheRegistrationSize)
{
    CFixtureDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.fixed->geometry(), QRect(10, 10, 20, 20));
    EXPECT_EQ(dlg.stretched->geometry(), QRect(10, 40, 180, 50));
    EXPECT_EQ(dlg.centred->geometry(), QRect(90, 40, 20, 20));
    EXPECT_EQ(dlg.oddAnchor->geometry(), QRect(150, 5, 30, 10));
    EXPECT_GT(dlg.ClientArea()->y(), 0) << "the menu bar sits above the anchored area";
}

TEST(ResizeDialog, MovesAndStretchesByTheAnchorsWithTruncatingArithmetic)
{
    CFixtureDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    GrowClientTo(dlg, 301, 157);

    // Bottom-right anchored, no size change: moves by the growth.
    EXPECT_EQ(dlg.fixed->geometry(), QRect(111, 67, 20, 20));
    // Top-left to bottom-right: grows by the growth.
    EXPECT_EQ(dlg.stretched->geometry(), QRect(10, 40, 281, 107));
    // Middle anchor: 301 * 50 / 100 = 150 (truncated), 157 * 50 / 100 = 78.
    EXPECT_EQ(dlg.centred->geometry(), QRect(140, 68, 20, 20));
    // Right edge anchored at x -1 %: 301 * -1 / 100 = -3 against -2 at registration; bottom
    // edge at 5 %: 157 * 5 / 100 = 7 against 5.
    EXPECT_EQ(dlg.oddAnchor->geometry(), QRect(150, 5, 29, 12));

    // Back to the initial size: exactly the registered rectangles again.
    GrowClientTo(dlg, 200, 100);
    EXPECT_EQ(dlg.fixed->geometry(), QRect(10, 10, 20, 20));
    EXPECT_EQ(dlg.centred->geometry(), QRect(90, 40, 20, 20));
    EXPECT_EQ(dlg.oddAnchor->geometry(), QRect(150, 5, 30, 10));
}

TEST(ResizeDialog, CannotBeMadeSmallerThanItsInitialSize)
{
    CFixtureDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QSize initial = dlg.InitialSize();
    EXPECT_EQ(dlg.minimumSize(), initial);
    dlg.resize(initial - QSize(50, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), initial);
    dlg.resize(initial.width() - 40, initial.height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.width(), initial.width());
    EXPECT_EQ(dlg.height(), initial.height() + 40);
}
