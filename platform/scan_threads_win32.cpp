#include "platform/scan_threads.h"

#include <QString>

#include <thread>

#include <windows.h>

int PreferredScanThreads(const std::string& path)
{
    if (std::thread::hardware_concurrency() <= 1)
        return 1;
    // The root of the volume that holds the path ("C:\", "\\server\share\", a mount folder).
    const std::wstring wide = QString::fromStdString(path).toStdWString();
    wchar_t root[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(wide.c_str(), root, MAX_PATH) && GetDriveTypeW(root) == DRIVE_CDROM)
        return 1;
    return 2;
}
