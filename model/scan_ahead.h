#pragma once
// Listing ahead for the folder scanner: a walk that hands out exactly what the walk it wraps
// hands out to the scanner, while a worker thread lists folders ahead.

#include "platform/dir_listing.h"

#include <atomic>
#include <memory>

// Whether the scanner records an entry the listing hands out: not a name beginning with '.'
// unless hidden names are wanted. A recorded folder is entered when the scan recurses.
inline bool IsRecordedEntry(const CDirEntry& entry, bool hidden)
{
    return entry.nameLength != 0 && (entry.name[0] != '.' || hidden);
}

// Wraps the walk of a recursive scan. Folders the walks branch off (CDirectoryWalk::Branch) are
// listed by a worker thread, or by the calling thread instead of waiting for the worker, into
// private buffers that the returned walk reads in order. Seen from the scanner the returned walk
// is `walk`: the same entries in the same order, every recorded folder entered (EnterFolder
// false where `walk` could not list it, std::bad_alloc where entering ran out of memory),
// NextEntry throwing std::bad_alloc where listing a folder ran out of memory. Entry names are
// valid until the next call. The worker starts with the first folder branched off, stops at the
// stop flag, and is ended and joined by the destructor.
std::unique_ptr<CDirectoryWalk> MakeScanAheadWalk(std::unique_ptr<CDirectoryWalk> walk, bool hidden,
                                                  const std::atomic_bool* stop);
