#pragma once
// CResizeDialog: a dialog whose registered controls follow its size.
//
// The dialog has a menu bar at the top and, below it, the client area on which the controls sit.
// Each registered control keeps the distance of each of its four edges to an anchor point placed
// at a fixed percentage of the client area's width and height; the distances are measured when
// the control is registered. The window cannot be made smaller than its size at OnInitDialog.

#include "model/clist.h"

#include <QDialog>
#include <QSize>

class QMenuBar;

// An anchor point: percent of the client width (x) and height (y).
struct CAnchor {
    qint32 x;
    qint32 y;
    friend constexpr bool operator==(CAnchor a, CAnchor b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(CAnchor a, CAnchor b) { return !(a == b); }
};

inline constexpr CAnchor ANCHOR_TOP_LEFT{0, 0};
inline constexpr CAnchor ANCHOR_TOP_CENTER{50, 0};
inline constexpr CAnchor ANCHOR_TOP_RIGHT{100, 0};
inline constexpr CAnchor ANCHOR_MIDDLE_LEFT{0, 50};
inline constexpr CAnchor ANCHOR_MIDDLE_CENTER{50, 50};
inline constexpr CAnchor ANCHOR_MIDDLE_RIGHT{100, 50};
inline constexpr CAnchor ANCHOR_BOTTOM_LEFT{0, 100};
inline constexpr CAnchor ANCHOR_BOTTOM_CENTER{50, 100};
inline constexpr CAnchor ANCHOR_BOTTOM_RIGHT{100, 100};
// Only meaningful as a bottom-right anchor: the control then moves with its top-left anchor and
// keeps its size.
inline constexpr CAnchor ANCHOR_NONE{-1, -1};

class CResizeDialog : public QDialog
{
    Q_OBJECT

  public:
    // One registered control. Offsets are pixels from the anchor point to the edge (right and
    // bottom are exclusive, as the edges of a rectangle are), usually negative for edges that lie
    // left of or above their anchor.
    struct Layout {
        QWidget* control = nullptr; // not owned
        qint32 tlx = 0, tly = 0;
        qint32 left = 0, top = 0;
        qint32 brx = 0, bry = 0;
        qint32 right = 0, bottom = 0;
    };

    explicit CResizeDialog(QWidget* parent = nullptr);
    ~CResizeDialog() override;

    // The widget below the menu bar that the controls are placed on and anchored against.
    QWidget* ClientArea() const { return m_pClient; }
    // Puts a menu bar above the client area (the dialog takes ownership).
    void SetMenuBar(QMenuBar* menuBar);
    // Sizes the window so that the client area gets `size`.
    void SetClientSize(QSize size);

    // Registers `control` (a widget on the client area). Call it while the dialog still has the
    // size the controls were placed for: the offsets are measured now.
    void AddControl(QWidget* control, CAnchor topLeft, CAnchor bottomRight = ANCHOR_NONE);

    QSize InitialSize() const { return m_sizeInitial; }
    bool IsInitialized() const { return m_bInitialized; }
    const CList<Layout, const Layout&>& LayoutList() const { return m_layoutList; }

  protected:
    // Records the initial window size, which becomes the minimum size, and starts the layout.
    virtual bool OnInitDialog();
    // Lays the registered controls out for the current client area.
    void RepositionControls();

    void resizeEvent(QResizeEvent* event) override;

    bool m_bShowMaxSize = false; // when set, m_sizeMaxTrack is the largest size
    bool m_bShowMinSize = true;  // when set, the initial size is the smallest size
    bool m_bInitialized = false; // until OnInitDialog size changes lay nothing out
    QSize m_sizeInitial;
    QSize m_sizeMaxTrack;

  private:
    void PlaceClientArea();

    QWidget* m_pClient = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    CList<Layout, const Layout&> m_layoutList{10};
};
