#include "ui/DriveList.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace {

// The label of the volume at `root` ("C:\"); the root itself when it has none or cannot be read
// (an empty card reader, a disc drive without a disc).
QString DriveLabel(const wchar_t* root)
{
    wchar_t label[MAX_PATH + 1] = {};
    // No error box for a drive without media.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = ::GetVolumeInformationW(root, label, static_cast<DWORD>(std::size(label)), nullptr, nullptr,
                                            nullptr, nullptr, 0);
    ::SetErrorMode(oldMode);
    return ok && label[0] ? QString::fromWCharArray(label) : QString::fromWCharArray(root);
}

}  // namespace

QList<CDriveEntry> ListDrives()
{
    // The list is a run of NUL-terminated strings ended by an empty one.
    wchar_t buffer[1024] = {};
    QList<CDriveEntry> drives;
    const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (length == 0 || length >= std::size(buffer))
        return drives;
    for (const wchar_t* drive = buffer; *drive; drive += wcslen(drive) + 1)
        drives.append(CDriveEntry{DriveLabel(drive), QString::fromWCharArray(drive)});
    return drives;
}

QString SystemDriveRoot()
{
    return QStringLiteral("C:\\");
}
