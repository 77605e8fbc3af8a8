#pragma once

#include <QString>

// The system's own words for a failed call, as messages show them: strerror's text on POSIX,
// FormatMessage's on Windows (without its line end). `code` is the system's number for the
// failure: an errno value on POSIX, a GetLastError() value on Windows.
QString SystemErrorText(int code);

// The code the calling thread's last failed system call left (errno / GetLastError()), and its
// reset to 0 before a call whose failure is to be told apart from an earlier one.
int LastSystemError();
void ClearSystemError();
