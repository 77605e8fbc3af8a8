// Media eject on Windows: the drive letter of the scanned path names the volume; only removable
// and CD-ROM drives are opened, then the volume is locked, dismounted, its removal allowed and
// its medium ejected through DeviceIoControl.

#include "platform/eject.h"

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <thread>

// Maps a GetDriveTypeW result to the access rights for opening the volume. A result of 0 marks a
// drive kind that is not ejected, and EjectMedia stops on it.
unsigned long EjectVolumeAccess(unsigned driveType)
{
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return GENERIC_READ | GENERIC_WRITE;
    case DRIVE_CDROM:
        return GENERIC_READ;
    default:
        return 0;
    }
}

// Runs the eject sequence through callables, so the order can be checked without a device. The
// lock is tried up to EJECT_UNMOUNT_TRIES times, and pause follows every failed attempt, including
// the last one. Each later step runs only if every earlier one succeeded, and the result is true
// only when the eject succeeded.
bool LockDismountEject(const std::function<bool()>& lock, const std::function<bool()>& dismount,
                       const std::function<bool()>& allowRemoval, const std::function<bool()>& eject,
                       const std::function<void()>& pause)
{
    bool locked = false;
    for (int attempt = 0; attempt < EJECT_UNMOUNT_TRIES && !locked; ++attempt) {
        locked = lock();
        if (!locked)
            pause();
    }
    return locked && dismount() && allowRemoval() && eject();
}

void EjectMedia(const std::string& path)
{
    // Only the first character counts: "E:\photos" gives 'E'. An empty path, or one starting with
    // a non-letter such as "\\server", returns without doing anything.
    const char letter = path.empty() ? '\0' : path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        return;
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    // GetDriveTypeW takes the root with its trailing backslash, as in "E:\".
    const DWORD access = EjectVolumeAccess(::GetDriveTypeW(root));
    if (access == 0)
        return;
    // The form "\\.\E:" opens the volume itself, which the DeviceIoControl calls below act on.
    const wchar_t device[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', L'\0'};
    const HANDLE volume = ::CreateFileW(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return;
    // None of these control codes uses an output buffer; the lambda reports only whether
    // DeviceIoControl returned nonzero.
    const auto control = [volume](DWORD code, void* input, DWORD inputSize) {
        DWORD returned = 0;
        return ::DeviceIoControl(volume, code, input, inputSize, nullptr, 0, &returned, nullptr) != FALSE;
    };
    // With PreventMediaRemoval set to FALSE, IOCTL_STORAGE_MEDIA_REMOVAL clears the hold on the
    // medium before the eject step.
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    LockDismountEject([&] { return control(FSCTL_LOCK_VOLUME, nullptr, 0); },
                      [&] { return control(FSCTL_DISMOUNT_VOLUME, nullptr, 0); },
                      [&] { return control(IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow); },
                      [&] { return control(IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0); },
                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(EJECT_RETRY_DELAY_MS)); });
    // Closing the handle also releases the lock.
    ::CloseHandle(volume);
}
