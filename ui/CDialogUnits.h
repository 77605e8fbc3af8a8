#pragma once
// Dialog units of a dialog template to pixels, with the base units the classic dialogs derive
// from their font: the average width of the 52 Latin letters, and the line height. A base unit
// spans 4 horizontal or 8 vertical dialog units.

#include <QFont>
#include <QRect>

class CDialogUnits
{
  public:
    explicit CDialogUnits(const QFont& font);
    QRect Map(const QRect& rectDialogUnits) const;

  private:
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
};
