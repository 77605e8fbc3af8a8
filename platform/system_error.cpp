/*
 * Turns system error codes into message text, and reads or resets the calling thread's last error,
 * with one branch for Windows and one for POSIX.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString SystemErrorText(int code)
{
#ifdef Q_OS_WIN
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageW allocates the text itself and writes its
    // address through the cast pointer. LocalFree must release it afterwards.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                     nullptr);
    QString text = buffer ? QString::fromWCharArray(buffer, static_cast<qsizetype>(n)) : QString();
    if (buffer)
        ::LocalFree(buffer);
    while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.chop(1);
    // A code the system has no text for gives "error " followed by the number, for example "error
    // 1234".
    return text.isEmpty() ? QStringLiteral("error %1").arg(code) : text;
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

int LastSystemError()
{
#ifdef Q_OS_WIN
    return static_cast<int>(::GetLastError());
#else
    return errno;
#endif
}

void ClearSystemError()
{
#ifdef Q_OS_WIN
    ::SetLastError(0);
#else
    errno = 0;
#endif
}
