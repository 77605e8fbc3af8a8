/*
 * Converts a rectangle of a dialog template from dialog units to pixels of one font; the
 * constructor measures the base units once and Map scales each edge.
 */
#include "ui/CDialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace
{

// MulDiv(value, base, units) for the non-negative values of the template: rounds to nearest.
int DialogUnitsToPixels(int value, int base, int units)
{
    // Adding units before dividing by 2 * units rounds half up: value 10, base 7, units 4 gives
    // (140 + 4) / 8 = 18 for 17.5.
    return (value * base * 2 + units) / (2 * units);
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average letter width, and adding 1 before halving rounds it: 364
    // gives 14, then 7.
    m_nBaseUnitX = (letters / 26 + 1) / 2;
    m_nBaseUnitY = metrics.height();
}

QRect CDialogUnits::Map(const QRect& r) const
{
    const int left = DialogUnitsToPixels(r.x(), m_nBaseUnitX, 4);
    const int top = DialogUnitsToPixels(r.y(), m_nBaseUnitY, 8);
    // The far edges are mapped, not the sizes, so rectangles that touch in dialog units still
    // touch in pixels.
    const int right = DialogUnitsToPixels(r.x() + r.width(), m_nBaseUnitX, 4);
    const int bottom = DialogUnitsToPixels(r.y() + r.height(), m_nBaseUnitY, 8);
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}
