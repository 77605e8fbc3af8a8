#pragma once
// Finding files and folders in the item list by name, kind, size and last-write time.
//
// A search is one forward walk over the records (the whole-list walk with context): catalogs
// (level 0) and disks (level 1) only set the context, every record of level 2 or more is tested.
// Folder names are kept on a stack of pointers while walking; the path text is built only for
// hits, so records that do not match cost no allocation.
//
// Three ways to run a query, all giving the same hits in list order:
//   - SearchItemList: the whole list at once, on the thread that owns the list;
//   - CSearchRun: the same walk in slices of a chosen number of records, so that the
//     user-interface thread can search between events. The run holds a POSITION into the list:
//     after any change to the list the run must be dropped (never stepped again);
//   - CSearchSnapshot + SearchSnapshot: a copy of the records taken on the owning thread and
//     searched on any other thread, with a cancellation flag. The copy shares the name texts
//     (implicitly shared QStrings), so it stays valid whatever happens to the list afterwards;
//     the POSITIONs in its hits, however, are only as fresh as the snapshot: once the list has
//     changed (a load, a close, a delete, an added disk) such hits must be dropped, never used,
//     and the search run again on a new snapshot. The first search on a snapshot also builds its
//     index (the names case-folded into contiguous buffers, each record's folder and disk), which
//     every later search on it reuses; searches split the records into ranges run on every core.
// CSearchContext and CSearchMatcher are the two halves of the walk, for a caller's own loop.
//
// The three parts have their own headers: search_matcher.h (the query and its compiled form),
// search_walk.h (the walk over the live list, whole or in slices) and search_snapshot.h (the
// copy searched on other threads). This header includes all three.

#include "model/search_matcher.h"
#include "model/search_snapshot.h"
#include "model/search_walk.h"
