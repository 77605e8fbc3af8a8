#pragma once
// Disk names from a template with a running counter: "Disk [C]", width 3, start "1" gives
// "Disk 001" and the next start "2".

#include <QString>
#include <optional>

struct CDiskName {
    QString name;
    std::optional<QString> nextStart;  // set only when the template held "[C]"
};

// width: number of counter digits, 0 to 10 (values outside are clamped); startText is read as
// wcstol reads it, clamped to 32 bits, and a negative value becomes 1.
CDiskName MakeDiskName(const QString& templateText, int width, const QString& startText);
