#include "platform/ansi_text.h"

#include <QStringEncoder>

QByteArray ToAnsiCodePage(const QString& text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}
