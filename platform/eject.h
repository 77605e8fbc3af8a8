#pragma once
// Ejecting the medium a disk was scanned from, so that the next one can go in. Plain C++ (paths
// as UTF-8 std::string); each system has its own implementation file (eject_linux.cpp,
// eject_win32.cpp).
//
// Only removable and optical media are ejected, never a fixed disk. Nothing is reported: every
// failure (no such path, a fixed disk, no permission, a medium that stays busy, no system service)
// ends the attempt silently.

#include <functional>
#include <string>

// Starts a detached thread that ejects the medium holding `path` and returns at once. The thread
// owns its copy of the path and shares nothing with the caller; nobody waits for it. Two calls in
// quick succession give two independent threads.
void StartEjectThread(std::string path);

// The work of that thread, run on the calling thread: finds the medium and ejects it. May block
// for about ten seconds while the medium stays busy.
void EjectMedia(const std::string& path);

// Pieces of the Linux implementation, visible so that tests can drive them without a system bus.

// Outcome of one attempt to unmount the file system before the eject.
enum CUnmountResult {
    UNMOUNT_DONE,
    UNMOUNT_NOT_MOUNTED,  // nothing to unmount: the medium is free already
    UNMOUNT_BUSY,         // a program still holds files open; worth another try
    UNMOUNT_FAILED,       // anything else (not permitted, no service, unknown device)
};

constexpr int EJECT_UNMOUNT_TRIES = 20;
constexpr int EJECT_RETRY_DELAY_MS = 500;

// The order of an eject: unmount, trying a busy file system up to EJECT_UNMOUNT_TRIES times with
// `pause` between tries, then eject only if the file system is no longer mounted. Returns the
// result of `eject`, or false when it was not called.
bool UnmountThenEject(const std::function<CUnmountResult()>& unmount, const std::function<bool()>& eject,
                      const std::function<void()>& pause);

// Pieces of the Windows implementation (eject_win32.cpp), visible so that tests can drive them
// without a drive.

// Access to open a volume with for ejecting, by GetDriveTypeW's answer: read and write for
// DRIVE_REMOVABLE, read for DRIVE_CDROM, 0 (not opened) for any other type.
unsigned long EjectVolumeAccess(unsigned driveType);

// The order of an eject on an open volume: lock, trying up to EJECT_UNMOUNT_TRIES times with
// `pause` after each failed try, then dismount, allow removal and eject, each only after the one
// before succeeded. True when the eject ran and succeeded.
bool LockDismountEject(const std::function<bool()>& lock, const std::function<bool()>& dismount,
                       const std::function<bool()>& allowRemoval, const std::function<bool()>& eject,
                       const std::function<void()>& pause);
