#pragma once
// Text in the system's 8-bit code page, as the CSV export writes it.

#include <QByteArray>
#include <QString>

// `text` in the 8-bit code page of this system, without a terminator. Windows: the thread's ANSI
// code page, converted by WideCharToMultiByte without flags (a best-fit character where the code
// page has one, else its default character). Linux: the locale's encoding (UTF-8 in a UTF-8
// locale), characters it cannot hold becoming its replacement character.
QByteArray ToAnsiCodePage(const QString& text);
