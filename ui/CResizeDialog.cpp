/*
 * Keeps a client-area widget below an optional menu bar and moves the registered controls as the
 * dialog is resized. For each control, AddControl records the offsets of its edges from anchor
 * points given in percent of the client area's width and height. RepositionControls adds those
 * offsets back to the anchors at the new size. resizeEvent refits the menu bar and client area
 * first, and lays controls out only once OnInitDialog has set m_bInitialized.
 */
#include "ui/CResizeDialog.h"

#include <QMenuBar>
#include <QResizeEvent>

namespace
{

// The rectangle of `control` in the coordinates of `client`.
QRect RectIn(const QWidget* client, const QWidget* control)
{
    // A direct child's pos() is already in client coordinates; a control nested deeper is mapped
    // through its ancestors.
    const QPoint topLeft =
        control->parentWidget() == client ? control->pos() : control->mapTo(client, QPoint(0, 0));
    return QRect(topLeft, control->size());
}

} // namespace

CResizeDialog::CResizeDialog(QWidget* parent) : QDialog(parent), m_pClient(new QWidget(this))
{
    m_pClient->setObjectName(QStringLiteral("clientArea"));
}

CResizeDialog::~CResizeDialog() = default;

void CResizeDialog::SetMenuBar(QMenuBar* menuBar)
{
    // The previous bar is deleted; passing nullptr removes the bar and gives its height back to
    // the client area.
    delete m_pMenuBar;
    m_pMenuBar = menuBar;
    if (m_pMenuBar) {
        m_pMenuBar->setParent(this);
        // The menu stays in the window on desktops that would move it to a global menu.
        m_pMenuBar->setNativeMenuBar(false);
    }
    PlaceClientArea();
}

void CResizeDialog::SetClientSize(QSize size)
{
    const int menuHeight = m_pMenuBar ? m_pMenuBar->heightForWidth(size.width()) : 0;
    // heightForWidth gives zero or less for a bar without height-for-width, so the size hint's
    // height is used instead; the window ends up taller than `size` by that height.
    const int barHeight = menuHeight > 0 ? menuHeight : (m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0);
    resize(size.width(), size.height() + barHeight);
    PlaceClientArea();
}

bool CResizeDialog::OnInitDialog()
{
    m_sizeInitial = size();
    m_bInitialized = true;
    // The size recorded here becomes the minimum only while m_bShowMinSize is set; a maximum needs
    // both the flag and a valid m_sizeMaxTrack.
    if (m_bShowMinSize)
        setMinimumSize(m_sizeInitial);
    if (m_bShowMaxSize && m_sizeMaxTrack.isValid())
        setMaximumSize(m_sizeMaxTrack);
    return true;
}

void CResizeDialog::AddControl(QWidget* control, CAnchor topLeft, CAnchor bottomRight)
{
    if (!control)
        return;
    // With ANCHOR_NONE both corners follow the top-left anchor, so the control moves but keeps its
    // size.
    if (bottomRight == ANCHOR_NONE)
        bottomRight = topLeft;
    const int w0 = m_pClient->width();
    const int h0 = m_pClient->height();
    const QRect r = RectIn(m_pClient, control);
    Layout layout;
    layout.control = control;
    layout.tlx = topLeft.x;
    layout.tly = topLeft.y;
    layout.brx = bottomRight.x;
    layout.bry = bottomRight.y;
    // Integer arithmetic throughout: the anchor term truncates toward zero, and the same term
    // comes back in RepositionControls, so at this size every control keeps its rectangle.
    layout.left = r.left() - w0 * layout.tlx / 100;
    layout.top = r.top() - h0 * layout.tly / 100;
    // Example: client width 400, control spanning x 300 to 350, anchor x 100: right = 350 - 400 =
    // -50, so at width 500 the right edge lands at 450, still 50 pixels from the side.
    layout.right = (r.left() + r.width()) - w0 * layout.brx / 100;
    layout.bottom = (r.top() + r.height()) - h0 * layout.bry / 100;
    m_layoutList.AddTail(layout);
}

void CResizeDialog::RepositionControls()
{
    const int w = m_pClient->width();
    const int h = m_pClient->height();
    for (POSITION pos = m_layoutList.GetHeadPosition(); pos;) {
        const Layout& layout = m_layoutList.GetNext(pos);
        const int left = w * layout.tlx / 100 + layout.left;
        const int top = h * layout.tly / 100 + layout.top;
        const int right = w * layout.brx / 100 + layout.right;
        const int bottom = h * layout.bry / 100 + layout.bottom;
        const QRect wanted(QPoint(left, top), QSize(right - left, bottom - top));
        // An unchanged control is not touched, which spares it a needless move or resize.
        if (RectIn(m_pClient, layout.control) == wanted)
            continue;
        layout.control->setGeometry(wanted);
    }
}

void CResizeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The client area must be refitted before the controls, because their anchors are measured
    // against its size.
    PlaceClientArea();
    if (m_bInitialized)
        RepositionControls();
}

void CResizeDialog::PlaceClientArea()
{
    int menuHeight = 0;
    if (m_pMenuBar) {
        menuHeight = m_pMenuBar->heightForWidth(width());
        if (menuHeight <= 0)
            menuHeight = m_pMenuBar->sizeHint().height();
        m_pMenuBar->setGeometry(0, 0, width(), menuHeight);
    }
    // qMax keeps the client height at zero when the window is shorter than the menu bar.
    m_pClient->setGeometry(0, menuHeight, width(), qMax(0, height() - menuHeight));
}
