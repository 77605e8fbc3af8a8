/*
 * Expands a disk-name template and, from names already given, finds where its counter goes on.
 * MakeDiskName scans the template once from the left, writing the padded counter for each "[C]"
 * and the label for each "[L]". NextDiskCounter walks the same template to build an anchored
 * regular expression that reads those counters back, then takes the highest. Both clamp the width
 * to 0..10 and step with the saturating NextCounter, so a name one makes is one the other reads.
 */
#include "model/disk_name.h"

#include "platform/textformat.h"

#include <QRegularExpression>

#include <limits>

namespace {

// Matched case-sensitively and only in this exact form, so "[c]" or "[ C]" is copied as plain
// text.
const QString kCounterPlaceholder = QStringLiteral("[C]");
const QString kLabelPlaceholder = QStringLiteral("[L]");

// The counter never wraps: it goes on in 64 bits and stays at the largest value.
qint64 NextCounter(qint64 counter)
{
    return counter < std::numeric_limits<qint64>::max() ? counter + 1 : counter;
}

}  // namespace

CDiskName MakeDiskName(const QString& templateText, int width, const QString& startText, const QString& label)
{
    qint64 value = ParseDecimalClamped(startText, std::numeric_limits<qint64>::min(),
                                       std::numeric_limits<qint64>::max());
    // Only negatives are replaced: "-5" starts at 1 while "0" stays 0.
    if (value < 0)
        value = 1;
    const qint64 counter = value;
    width = qBound(0, width, 10);
    // Pads to the width but never cuts: counter 7 at width 3 gives "007", 12345 gives "12345", and
    // width 0 gives "7".
    const QString counterText = QStringLiteral("%1").arg(counter, width, 10, QLatin1Char('0'));

    CDiskName result;
    bool counted = false;
    for (qsizetype i = 0; i < templateText.size();) {
        const QStringView rest = QStringView(templateText).mid(i);
        if (rest.startsWith(kCounterPlaceholder)) {
            result.name += counterText;
            counted = true;
            i += kCounterPlaceholder.size();
        } else if (rest.startsWith(kLabelPlaceholder)) {
            result.name += label;
            i += kLabelPlaceholder.size();
        } else {
            result.name += templateText.at(i++);
        }
    }
    if (counted)
        result.nextStart = QString::number(NextCounter(counter));
    return result;
}

qint64 NextDiskCounter(const QString& templateText, int width, const QStringList& names)
{
    width = qBound(0, width, 10);
    // The counter as MakeDiskName writes it: exactly `width` digits, or more without a leading
    // zero; width 0 or 1 also allows "0" alone.
    const QString counter = width <= 1 ? QStringLiteral("(0|[1-9][0-9]*)")
                                       : QStringLiteral("([0-9]{%1}|[1-9][0-9]{%1,})").arg(width);
    QString pattern;
    int counterGroup = 0;
    int groups = 0;
    int labelGroup = 0;
    for (qsizetype i = 0; i < templateText.size();) {
        const QStringView rest = QStringView(templateText).mid(i);
        if (rest.startsWith(kCounterPlaceholder)) {
            // Every "[C]" of one name holds the same counter.
            if (counterGroup) {
                // A back-reference: "[C]-[C]" matches "003-003" but not "003-004".
                pattern += QStringLiteral("\\%1").arg(counterGroup);
            } else {
                pattern += counter;
                counterGroup = ++groups;
            }
            i += kCounterPlaceholder.size();
        } else if (rest.startsWith(kLabelPlaceholder)) {
            if (labelGroup) {
                pattern += QStringLiteral("\\%1").arg(labelGroup);
            } else {
                pattern += QStringLiteral("(.*)");
                labelGroup = ++groups;
            }
            i += kLabelPlaceholder.size();
        } else {
            // Literal text runs to the next "[" and is escaped as a whole; searching from i + 1
            // lets a "[" that opens no placeholder be copied, where searching from i would find it
            // again and never advance.
            const qsizetype next = templateText.indexOf(QLatin1Char('['), i + 1);
            const qsizetype end = next < 0 ? templateText.size() : next;
            pattern += QRegularExpression::escape(templateText.mid(i, end - i));
            i = end;
        }
    }
    // Without "[C]" there is no counter to read, so the names are not examined.
    if (!counterGroup)
        return 1;
    // Anchored so the whole name must match; the dot option lets a label span line breaks.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::DotMatchesEverythingOption);
    bool found = false;
    qint64 highest = 0;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = re.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 value = match.capturedView(counterGroup).toLongLong(&ok);
        if (!ok)
            continue;  // beyond 64 bits: no counter MakeDiskName could have written
        if (!found || value > highest)
            highest = value;
        found = true;
    }
    // Counter "0" gives 1 and "041" gives 42; the largest 64-bit value stays as it is.
    return found ? NextCounter(highest) : 1;
}
