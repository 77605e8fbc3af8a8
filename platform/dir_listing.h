#pragma once
// Directory listing for the folder scanner: a depth-first walk over one tree.
//
// Plain C++ on purpose (names as UTF-8 bytes, sizes and times as 64-bit integers), so that the
// model decides what a record is and another platform's listing can sit beside the Linux one.
//
// Contract of a walk: NextEntry hands out the entries of the current folder in listing order;
// EnterFolder makes a folder entry just handed out the current folder; LeaveFolder returns to
// the folder it was entered from, whose remaining entries come next. A listing that stops on an
// error ends there: NextEntry hands out what was read. A walk is used by one thread at a time;
// different walks are independent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct CDirEntry {
    const char* name = nullptr;  // bytes as stored by the file system, NUL-terminated; valid until
                                 // the walk leaves the folder that listed it
    std::size_t nameLength = 0;
    bool isFolder = false;       // a real folder; a symbolic link never is one
    std::int64_t size = 0;       // bytes (a symbolic link: its own length)
    std::int64_t time = 0;       // last write, FILETIME count (UTC)
    std::uint32_t branch = 0;    // a folder whose contents a walk made by Branch(branch) lists
};

class CDirectoryWalk {
public:
    virtual ~CDirectoryWalk() = default;

    // The next entry of the current folder; false when the folder has no more.
    virtual bool NextEntry(CDirEntry& entry) = 0;

    // Descends into `folder`, an entry with isFolder set that NextEntry of the current folder
    // just returned. False, with the walk unchanged, when it cannot be listed (vanished, denied,
    // or on another file system than the walk's root). Strong guarantee when it throws.
    virtual bool EnterFolder(const CDirEntry& folder) = 0;

    // Drops the rest of the current folder and resumes its parent. Never called at the root.
    virtual void LeaveFolder() = 0;

    // Hands a folder this walk has listed but not yet handed out to a new, independent walk
    // rooted there (for another thread to list): the last such folder of the outermost open
    // folder that has one. NextEntry later hands that folder out with `branch` set to `id`
    // (non-zero), and the walk never enters it itself. Null when there is none; the default
    // never branches.
    virtual std::unique_ptr<CDirectoryWalk> Branch(std::uint32_t id)
    {
        (void)id;
        return nullptr;
    }
};

// What a walk (and every walk branched off it) could not read: each folder that could not be
// entered or listed whole and each entry that could not be looked at counted once, with the
// system's error number of the first. Safe to update from several threads; never allocates.
struct CWalkErrors {
    std::atomic_int count{0};
    std::atomic_int first{0};
    void Add(int error) noexcept
    {
        int none = 0;
        first.compare_exchange_strong(none, error);
        count.fetch_add(1);
    }
};

// What a walk lists and when it gives up.
struct CWalkOptions {
    bool hidden = false;                     // names beginning with '.' are listed too
    const std::atomic_bool* stop = nullptr;  // once set, the folder being read ends where it is
                                             // and NextEntry hands out nothing more
    // Where a walk counts a folder it could not list or enter for a reason other than a mount
    // point or a name that vanished meanwhile (denied, out of descriptors, an I/O error); may be
    // null. It must outlive the walk.
    CWalkErrors* errors = nullptr;
};

class CDirectoryLister {
public:
    virtual ~CDirectoryLister() = default;

    // Starts a walk at the folder `path` (file-system bytes; UTF-8 on Windows); null when it
    // cannot be listed, with the system's reason in *reason when it is given. Safe to call from
    // several threads at once. The options are copied; the stop flag must outlive the walk.
    virtual std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions& options = {},
                                                      std::string* reason = nullptr) const = 0;
};

// The listing of this platform. Linux: entries sorted by name case-insensitively (ties broken
// by exact comparison), names beginning with '.' left out unless hidden names are asked for, "."
// and ".." always left out, symbolic links reported as files and never followed, and no descent
// into another file system. Windows: entries in the order the system lists them, names beginning
// with '.' left out unless hidden names are asked for, "." and ".." always left out, names as
// UTF-8, every entry with FILE_ATTRIBUTE_DIRECTORY a folder, but one that is also a reparse point
// is never entered.
const CDirectoryLister& PlatformDirectoryLister();

// Order of names in a Linux listing (not built on Windows): case-insensitive (simple upper-case mapping of each code point),
// ties broken by comparing the bytes. Returns <0, 0 or >0.
int CompareListingNames(const char* a, std::size_t aLength, const char* b, std::size_t bLength);
