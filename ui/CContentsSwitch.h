#pragma once
// CContentsSwitch: the Contents area as either the contents list or the Space view. A checkable
// "Space" button at the right end of the area's label switches between them; the label and the
// views keep the places the window gives them.

#include <QWidget>

class QStackedLayout;
class QToolButton;

class CContentsSwitch : public QWidget {
    Q_OBJECT

public:
    // Takes `list` and `space` as its children; the button goes onto `label`.
    CContentsSwitch(QWidget* label, QWidget* list, QWidget* space, QWidget* parent = nullptr);

    bool IsSpaceShown() const;
    void ShowSpace(bool bSpace);
    QToolButton* SpaceButton() const { return m_button; }

Q_SIGNALS:
    void SpaceToggled(bool bSpace);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceButton();

    QWidget* m_label;
    QWidget* m_list;
    QWidget* m_space;
    QStackedLayout* m_stack;
    QToolButton* m_button;
};
