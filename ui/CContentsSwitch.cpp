/*
 * Switches the contents area between the list and the space view in a stacked layout, driven by a
 * checkable Space button laid over the right end of a label. The button's toggled signal calls
 * ShowSpace, which changes the shown view, moves focus to it if the hidden view had it, and emits
 * SpaceToggled; an event filter on the label keeps the button at the label's right edge.
 */
#include "ui/CContentsSwitch.h"

#include <QEvent>
#include <QStackedLayout>
#include <QToolButton>

CContentsSwitch::CContentsSwitch(QWidget* label, QWidget* list, QWidget* space, QWidget* parent)
    : QWidget(parent), m_label(label), m_list(list), m_space(space)
{
    setObjectName(QStringLiteral("contentsSwitch"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(list);
    m_stack->addWidget(space);
    // The button is a child of the label, not of this widget, so it is drawn over the label and
    // placed in its coordinates.
    m_button = new QToolButton(label);
    m_button->setObjectName(QStringLiteral("spaceButton"));
    m_button->setText(QStringLiteral("Space"));
    m_button->setToolTip(QStringLiteral("Show what takes the space of the selected node (Ctrl+T)"));
    m_button->setCheckable(true);
    m_button->setAutoRaise(true);
    // No focus, so clicking the button leaves the keyboard focus with the list or the space view.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_button, &QToolButton::toggled, this, &CContentsSwitch::ShowSpace);
    label->installEventFilter(this);
    PlaceButton();
}

bool CContentsSwitch::IsSpaceShown() const
{
    return m_stack->currentWidget() == m_space;
}

void CContentsSwitch::ShowSpace(bool bSpace)
{
    // The guard also ends the round trip: setChecked below emits toggled, which calls ShowSpace
    // again with the state already reached.
    if (bSpace == IsSpaceShown())
        return;
    // Focus is read before switching, since hiding the focused widget moves its focus elsewhere.
    const bool bHadFocus = (bSpace ? m_list : m_space)->hasFocus();
    m_stack->setCurrentWidget(bSpace ? m_space : m_list);
    m_button->setChecked(bSpace);
    if (bHadFocus)
        (bSpace ? m_space : m_list)->setFocus();
    Q_EMIT SpaceToggled(bSpace);
}

bool CContentsSwitch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        PlaceButton();
    // The filter only watches; returning the base result lets the label handle the event as well.
    return QWidget::eventFilter(watched, event);
}

void CContentsSwitch::PlaceButton()
{
    const int height = m_label->height();
    const int width = m_button->sizeHint().width();
    // Full label height, at the right edge: on a 300-pixel label with a 50-pixel hint the button
    // spans x 250 to 300.
    m_button->setGeometry(m_label->width() - width, 0, width, height);
}
