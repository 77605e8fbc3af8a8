#pragma once
// The UTF-16/UTF-8 pair of the catalog file and the HTML export.
//
// Both work code unit by code unit: WideToUtf8 encodes every UTF-16 unit on its own (a surrogate
// pair becomes two three-byte sequences, never one four-byte sequence) and Utf8ToWide turns
// every sequence into exactly one unit, so the pair reads back exactly what it wrote. Nothing is
// validated beyond that: continuation bytes are not checked and a lead of 0xF0 or more counts as
// a three-byte lead.

#include <QByteArray>
#include <QString>
#include <QStringView>

// One byte below 0x80, two below 0x800, three otherwise, per UTF-16 code unit.
QByteArray WideToUtf8(QStringView text);
// The same, appended to `out`.
void AppendWideToUtf8(QByteArray& out, QStringView text);

// Decodes a terminated byte string; nullptr gives the empty string. A sequence cut short by the
// terminator gives U+FFFD and ends the text; nothing past the terminator is read.
QString Utf8ToWide(const char* text);
// Decodes exactly `size` bytes (a zero byte among them is a character like any other). A
// sequence cut short by the end gives U+FFFD; nothing past `size` is read.
QString Utf8ToWide(const char* data, qsizetype size);
