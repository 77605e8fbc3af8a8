#pragma once
// Text in the system's 8-bit code page, as the CSV export writes it.

#include <QByteArray>
#include <QString>

// `text` in the 8-bit code page of this system, without a terminator. Windows: the thread's ANSI
// code page, converted by WideCharToMultiByte without flags (a best-fit character where the code
// page has one, else its default character). Linux: the encoding of the locale's LC_CTYPE
// (nl_langinfo(CODESET), converted by iconv), each character it cannot hold, a lone surrogate
// included, becoming "?"; UTF-8 (a lone surrogate as U+FFFD) in a UTF-8 locale and in the plain C
// locale, which names no encoding.
QByteArray ToAnsiCodePage(const QString& text);
