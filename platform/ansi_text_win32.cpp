/*
 * Converts text to the thread's ANSI code page in two WideCharToMultiByte passes: the first
 * measures the bytes needed, the second fills a buffer of that size.
 */
#include "platform/ansi_text.h"

#include <windows.h>

QByteArray ToAnsiCodePage(const QString& text)
{
    if (text.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    QByteArray out(n, '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, out.data(), n, nullptr, nullptr);
    return out;
}
