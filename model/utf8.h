#pragma once
// The UTF-16/UTF-8 pair of the catalog file and the HTML export.
//
// WideToUtf8 writes UTF-8 that every XML 1.0 reader accepts: a surrogate pair becomes one
// four-byte sequence, and a lone surrogate (a damaged name) and the non-characters U+FFFE and
// U+FFFF, which XML does not allow, become U+FFFD. Utf8ToWide reads that back, and also the form
// older files hold, a character beyond the BMP as two three-byte sequences (one per surrogate),
// so those files read as before; it replaces each invalid or cut sequence by one U+FFFD without
// taking the bytes after it.

#include <QByteArray>
#include <QString>
#include <QStringView>

// One byte below 0x80, two below 0x800, four per surrogate pair, three otherwise, per UTF-16
// code unit.
QByteArray WideToUtf8(QStringView text);
// The same, appended to `out`.
void AppendWideToUtf8(QByteArray& out, QStringView text);

// Decodes a terminated byte string; nullptr gives the empty string. Nothing past the terminator
// is read.
QString Utf8ToWide(const char* text);
// Decodes exactly `size` bytes (a zero byte among them is a character like any other); nothing
// past `size` is read.
QString Utf8ToWide(const char* data, qsizetype size);

// The length of the run of ASCII bytes at the start of s that holds neither a zero byte nor
// `stop`: where such text needs no decoding.
qsizetype AsciiPrefix(const char* s, qsizetype size, char stop = 0);
