#include "ui/DriveList.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

QStringList ListDriveRoots()
{
    // The list is a run of NUL-terminated strings ended by an empty one.
    wchar_t buffer[1024] = {};
    QStringList roots;
    const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (length == 0 || length >= std::size(buffer))
        return roots;
    for (const wchar_t* drive = buffer; *drive; drive += wcslen(drive) + 1)
        roots.append(QString::fromWCharArray(drive));
    return roots;
}

QString SystemDriveRoot()
{
    return QStringLiteral("C:\\");
}
