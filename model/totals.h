#pragma once
// Byte totals of folders, disks and catalogs. A catalog file stores a size as a signed 64-bit
// number, so a total stops at the largest one, 9223372036854775807 bytes, instead of wrapping.

#include <QtGlobal>

#include <limits>

constexpr qint64 kMaxTotalSize = std::numeric_limits<qint64>::max();

// a + b for sizes of 0 or more, held at kMaxTotalSize; a negative size (only a hand-edited file
// has one) counts as 0.
inline qint64 AddSizes(qint64 a, qint64 b)
{
    a = a < 0 ? 0 : a;
    b = b < 0 ? 0 : b;
    return a > kMaxTotalSize - b ? kMaxTotalSize : a + b;
}
