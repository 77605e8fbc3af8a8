#pragma once
// A record's name as the catalog writer stores it: empty becomes one space, '|' becomes U+00A6, and
// what XML cannot hold (NUL, a lone surrogate, U+FFFE, U+FFFF) becomes U+FFFD.

#include <QString>

inline QString WrittenName(QString name)
{
    if (name.isEmpty())
        return QStringLiteral(" ");
    name.replace(QLatin1Char('|'), QChar(0x00A6));
    name.replace(QChar(0), QChar(0xFFFD));
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            ++i;
        else if (name[i].isSurrogate() || name[i].unicode() >= 0xFFFE)
            name[i] = QChar(0xFFFD);
    }
    return name;
}
