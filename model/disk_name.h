#pragma once
// Disk names from a template with a running counter: "Disk [C]", width 3, start "1" gives
// "Disk 001" and the next start "2". "[L]" stands for the volume label of the scanned medium.

#include <QString>
#include <QStringList>
#include <optional>

struct CDiskName {
    QString name;
    std::optional<QString> nextStart;  // set only when the template held "[C]"
};

// width: number of counter digits, 0 to 10 (values outside are clamped); startText is read as
// wcstol reads it, clamped to 64 bits, and a negative value becomes 1. The counter never wraps:
// the next start after 2147483647 is 2147483648, and 9223372036854775807 stays. Every "[C]" becomes the
// counter and every "[L]" the label, in one pass from left to right, so that a label holding
// "[C]" stays as it is. Only "[C]" moves the counter on.
CDiskName MakeDiskName(const QString& templateText, int width, const QString& startText,
                       const QString& label = QString());

// The start value that goes on from the disks already named: one more than the highest counter
// among `names` that MakeDiskName could have made from this template and width (zero-padded to
// the width, longer only without a leading zero; "[L]" matches any text), or 1 when none does.
// Counts go on in 64 bits as MakeDiskName's next start does.
qint64 NextDiskCounter(const QString& templateText, int width, const QStringList& names);
