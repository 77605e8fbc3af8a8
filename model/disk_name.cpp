#include "model/disk_name.h"

#include "platform/textformat.h"

#include <limits>

CDiskName MakeDiskName(const QString& templateText, int width, const QString& startText)
{
    qint64 value = ParseDecimalClamped(startText, std::numeric_limits<qint32>::min(),
                                       std::numeric_limits<qint32>::max());
    if (value < 0)
        value = 1;
    const qint32 counter = static_cast<qint32>(value);
    width = qBound(0, width, 10);
    const QString counterText = QStringLiteral("%1").arg(counter, width, 10, QLatin1Char('0'));

    static const QString placeholder = QStringLiteral("[C]");
    CDiskName result;
    if (!templateText.contains(placeholder)) {
        result.name = templateText;
        return result;
    }
    result.name = templateText;
    result.name.replace(placeholder, counterText);  // left to right, without overlap
    const quint32 next = static_cast<quint32>(counter) + 1u;  // 32-bit two's complement wrap
    result.nextStart = QString::number(static_cast<qint32>(next));
    return result;
}
