#pragma once
// What fills a catalog, disk or folder: the space summary of one record and the treemap of its
// children.
//
// A summary is computed from the records of one node's run in a single forward pass: its direct
// children (largest first), the largest files anywhere beneath it, totals by kind of file (a
// group of extensions, with the extension itself as the finer level), totals by year of the file
// date, and the numbers of files and folders. The node "none" stands for every open catalog at
// once: its children are the catalogs.
//
// The pass reads either the live item list (on the thread that owns it) or a snapshot of it (on
// any thread); both give the same summary. It checks a cancellation flag every few thousand
// records.
//
// The treemap lays the children out as squarified rectangles (rows along the shorter side of the
// space left, each row as close to square as the next child allows). Children whose rectangle
// would be smaller than a minimum area are merged into one "other" rectangle, placed by its total.

#include "model/item_list.h"
#include "model/search.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// Kind groups of files, by extension. The table of extensions is in space.cpp, in one place.
enum : int {
    KIND_GROUP_VIDEO = 0,
    KIND_GROUP_AUDIO,
    KIND_GROUP_IMAGES,
    KIND_GROUP_DOCUMENTS,
    KIND_GROUP_ARCHIVES,
    KIND_GROUP_DISC_IMAGES,
    KIND_GROUP_CODE,
    KIND_GROUP_OTHER,
    KIND_GROUP_COUNT,
};

// "Video", "Audio", "Images", "Documents", "Archives", "Disc images", "Code", "Other".
QString KindGroupName(int group);
// The lower-case key of a group for machine output: "video", ..., "disc-images", "code", "other".
const char* KindGroupKey(int group);
// The group of an extension (without its dot, any case); KIND_GROUP_OTHER when none names it.
int KindGroupOfExtension(QStringView extension);
// The extensions of a group, lower case, space-separated (none for KIND_GROUP_OTHER).
const char* KindGroupExtensions(int group);

// One child or file of the summarised node.
struct TSpaceEntry {
    POSITION position = nullptr;  // the record in the list (or in the snapshot's copy)
    CItemName name;
    // For the largest files: the names between the node and the file (disks and catalogs
    // included), each followed by '/'.
    QString path;
    qint32 kind = ITEM_FILE;
    qint64 size = 0;
    qint64 files = 0;             // files beneath a child (1 for a file)
    int group = KIND_GROUP_OTHER; // a file's group; for a folder or disk the group with most bytes
};

struct TSpaceTotal {
    qint64 size = 0;
    qint64 files = 0;
};

struct TSpaceExtension {
    QString extension;  // lower case, without the dot; empty for names without one
    int group = KIND_GROUP_OTHER;
    TSpaceTotal total;
};

struct TSpaceYear {
    int year = 0;  // 0: a date with no calendar year
    TSpaceTotal total;
};

struct TSpaceSummary {
    POSITION position = nullptr;  // the node; none for every catalog
    qint64 nSize = 0;             // the bytes of the files beneath the node
    qint64 nFiles = 0;
    qint64 nFolders = 0;
    std::vector<TSpaceEntry> children;      // every direct child, largest first (ties: list order)
    std::vector<TSpaceEntry> largestFiles;  // the top N files beneath the node, largest first
    std::array<TSpaceTotal, KIND_GROUP_COUNT> kinds{};
    std::vector<TSpaceExtension> extensions;  // largest first (ties: by extension)
    std::vector<TSpaceYear> years;            // by year, oldest first
};

// Computes the summary of `node`'s run (none: every catalog) with the nTop largest files.
// Returns false, with `summary` cleared, when stopped by `cancel`.
bool ComputeSpaceSummary(const CItemList& list, POSITION node, int nTop, TSpaceSummary& summary,
                         const std::atomic<bool>* cancel = nullptr);
// The same over a snapshot: `index` is the node's place in snapshot.Records(), -1 for every
// catalog. Positions in the result are those of the snapshot.
bool ComputeSpaceSummary(const CSearchSnapshot& snapshot, int index, int nTop, TSpaceSummary& summary,
                         const std::atomic<bool>* cancel = nullptr);

// The same pass fed one record at a time, for a caller that spreads it over several turns (the
// live list, a slice of records at a time, on the thread that owns it). The records taken must
// stay where they are until Finish.
class CSpaceSummariser {
public:
    // `node` at `nodeLevel` (none and -1: every catalog), with the nTop largest files.
    CSpaceSummariser(POSITION node, qint32 nodeLevel, int nTop);
    ~CSpaceSummariser();
    CSpaceSummariser(const CSpaceSummariser&) = delete;
    CSpaceSummariser& operator=(const CSpaceSummariser&) = delete;

    // The node summed (none: every catalog).
    POSITION Node() const;
    // Takes the next record after the node; false (and not taken) once one is past its run.
    bool Add(POSITION position, const TItem& item);
    // The summary of the records taken; once.
    TSpaceSummary Finish();

private:
    struct TState;
    std::unique_ptr<TState> m_p;
};

// The calendar year of a FILETIME count as stored; 0 for a negative count.
int FileTimeYear(qint64 fileTime);

// One rectangle of a treemap. `index` is the child's place in the sizes given, or -1 for the
// rectangle of the merged small children.
struct TSpaceRect {
    int index = -1;
    double x = 0, y = 0, w = 0, h = 0;
    qint64 size = 0;
};

// Lays out `sizes` (in any order; zero and negative sizes get no rectangle) in the rectangle
// (x, y, w, h). Children whose share of the area would be below minArea go together into one
// rectangle with index -1, laid out by their total like any other child; when only one child is
// that small it keeps its own rectangle. The rectangles tile the area exactly and each area is
// proportional to its size. Returns them in the order laid out (largest first).
std::vector<TSpaceRect> LayoutTreemap(const std::vector<qint64>& sizes, double x, double y, double w, double h,
                                      double minArea = 0);
