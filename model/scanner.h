#pragma once
// The folder scanner: records every file and sub-folder beneath a folder in the item list.
//
// The records of one scan form one contiguous run in pre-order, placed right after a given
// position: a folder's record comes first (inserted with size 0, given its total once its
// contents are in), its contents follow at once, then its next sibling. Entries of a folder
// keep the listing's order (see platform/dir_listing.h).

#include "model/item_list.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class CDirectoryLister;

struct ScanResult {
    qint64 total = 0;         // sum of the sizes of every file recorded, at any depth
    POSITION last = nullptr;  // last record inserted; `after` when nothing was inserted
    bool stopped = false;     // the stop flag ended the scan; what was recorded stays in the list
    bool unreadable = false;  // the folder itself could not be listed; nothing was recorded
    QString reason;           // why, in the system's words (when unreadable)
    // Folders and entries below the folder that could not be read (denied, out of descriptors,
    // an I/O error) or recorded (out of memory): the records miss what they held. `error` is the
    // system's error number of the first (ENOMEM for memory).
    int errors = 0;
    int error = 0;
};

// "3 folders or entries could not be read (Permission denied)", for a result with errors.
QString ScanErrorsText(const ScanResult& result);

struct CScanProgress {
    qint64 folders = 0;  // folder records made so far
    qint64 files = 0;    // file records made so far
    qint64 bytes = 0;    // sum of their sizes
    QString currentFolder;  // path of the folder being recorded
};

struct CScanHooks {
    // Reports a folder whose recording failed for lack of memory, once per such folder. Called
    // on the scanning thread; may be empty.
    std::function<void()> onError;
    // Called on the scanning thread, at most a few times a second; may be empty.
    std::function<void(const CScanProgress&)> onProgress;
    // The listing to walk; null means the platform's.
    const CDirectoryLister* lister = nullptr;
    // Set by another thread (or a signal handler) to end the scan early: the walk looks at it
    // between entries and while it reads a folder. May be null.
    const std::atomic_bool* stop = nullptr;
    // Names beginning with '.' are recorded like any other.
    bool hidden = false;
    // 1 or 2 forces that many threads; 0 lets the path's device and the machine decide (see
    // platform/scan_threads.h). Either way the records, their order and the totals are the same.
    int threads = 0;
};

// The text of the report that onError stands for (the window's; the result counts every error).
extern const char* const kScanErrorText;  // "Error while searching for files!"

// Records the entries of `path` at `level` (their sub-folders' entries at level + 1, and so on)
// right after `after`, or at the end of `list` when `after` is none. Trailing '\' and then '/'
// are trimmed from `path` ("/" itself stays the root). With `recurse` false only the folder's
// files are recorded. A folder that cannot be listed yields no records and total 0, and says so
// in the result; a sub-folder that cannot be listed keeps its record with size 0 and counts in
// `errors` (a mount point, never entered, and a name that vanished meanwhile do not). When the
// system runs out of descriptors the walk gives up outer levels and goes on; only when that is not
// enough does a folder fail. A "|" in a name is recorded as U+00A6, as the catalog file stores it,
// so that a scan compares equal to what was saved.
// When the stop flag is seen the scan returns at once with `stopped` set; the records made so
// far stay in the list for the caller to drop. When memory runs out while
// a folder is being recorded, that folder stops, keeping what it recorded, the error is counted
// (without allocating), onError is called once the memory of the failed step is given back, and
// the enclosing folders go on.
//
// Never follows symbolic links and never leaves the file system of `path`; depth and path
// length are not limited. Uses only the list and the hooks it is given, so it may run on any
// thread that owns `list` for the duration. With two threads a worker lists folders ahead into
// private buffers while the calling thread lists and records; the hooks are called on the calling
// thread only, and the worker has ended when the call returns.
ScanResult ScanFolder(CItemList& list, QString path, qint32 level, bool recurse, POSITION after,
                      const CScanHooks& hooks = {});
