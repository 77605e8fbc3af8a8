/*
 * Summarises the disk space under one node of the item list: totals by kind group, by extension
 * and by year, the node's direct children, and its largest files. It also lays sizes out as a
 * squarified treemap. CSpaceSummariser takes the node's following records in list order through
 * Add until a record at or above the node's level ends the run; Finish then gives each folder
 * child its dominant group and sorts every list. Summarise drives one summariser from either the
 * live list or a snapshot and checks for cancellation every 4096 records. Extensions map to kind
 * groups through a hash of 64-bit keys packed from short ASCII extensions.
 */
#include "model/space.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// The kind groups and their extensions: the one table every view of space uses.
struct TKindGroupRow {
    const char* key;
    const char* name;
    const char* extensions;  // space-separated, lower case
};
// A group's index in this table is the group number that the other functions take and return; the
// last row lists no extensions, so only the fallback reaches it.
const TKindGroupRow kKindGroups[KIND_GROUP_COUNT] = {
    {"video", "Video", "3gp asf avi divx f4v flv m2ts m2v m4v mkv mov mp4 mpeg mpg mts ogv rm rmvb ts vob webm wmv"},
    {"audio", "Audio", "aac aif aifc aiff ape au flac m4a m4b mid midi mka mp2 mp3 mpc oga ogg opus ra wav wma wv"},
    {"images", "Images",
     "arw avif bmp cr2 cr3 dng gif heic heif ico jp2 jpe jpeg jpg jxl nef orf pbm pcx pgm png ppm psd raf raw "
     "rw2 svg svgz tga tif tiff webp xcf xpm"},
    {"documents", "Documents",
     "chm csv djvu doc docm docx dot dotx eml epub htm html key mobi md numbers odg odp ods odt pages pdf pps "
     "ppt pptx ps rst rtf tex txt vsd xls xlsm xlsx xps"},
    {"archives", "Archives",
     "7z ace apk arj br bz2 cab cpio deb gz jar lha lz lz4 lzh lzma rar rpm tar tbz tbz2 tgz txz war xz z zip "
     "zst"},
    {"disc-images", "Disc images",
     "b5t bin ccd cdi cue dmg img iso isz mdf mds nrg ova qcow qcow2 toast udf vdi vhd vhdx vmdk wim"},
    {"code", "Code",
     "a asm awk bash bat c cc class cmake cmd cpp cs css cxx dll el exe go h hh hpp hs hxx java js json jsx kt "
     "lib lisp lua m mjs mk ml o obj php pl pm py pyc pyi r rb rs s scala sh so sql swift tcl toml ts tsx vb "
     "vue xml yaml yml zsh"},
    {"other", "Other", ""},
};

// An extension of up to 8 ASCII characters, lower-cased, packed into one word (0: none). Longer
// or non-ASCII extensions have no key and are looked up by text.
constexpr int kPackedExtension = 8;

// Character i goes into byte i, so "Mp4" packs as 'm' | 'p' << 8 | '4' << 16. A NUL is refused
// because "a\0" would pack to the same key as "a"; an empty extension packs to 0 and succeeds.
bool PackExtension(QStringView extension, std::uint64_t& key)
{
    if (extension.size() > kPackedExtension)
        return false;
    key = 0;
    for (qsizetype i = 0; i < extension.size(); ++i) {
        char16_t c = extension[i].unicode();
        if (c == 0 || c > 0x7F)
            return false;
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + ('a' - 'A'));
        key |= std::uint64_t(c) << (8 * i);
    }
    return true;
}

const std::unordered_map<std::uint64_t, int>& KindGroupTable()
{
    // Built on the first call; a function-local static is initialised once even when threads race.
    // emplace keeps the first group given for a key, so "ts", listed under both video and code,
    // maps to video.
    static const std::unordered_map<std::uint64_t, int> table = [] {
        std::unordered_map<std::uint64_t, int> map;
        for (int group = 0; group < KIND_GROUP_COUNT; ++group) {
            const QString words = QString::fromLatin1(kKindGroups[group].extensions);
            for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                std::uint64_t key = 0;
                if (PackExtension(word, key))
                    map.emplace(key, group);
            }
        }
        return map;
    }();
    return table;
}

// The extension of a name: after its last dot, when something follows the dot; "name." and
// "README" have none, ".profile" has "profile" (as the contents list shows it).
QStringView ExtensionOf(QStringView name)
{
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == QLatin1Char('.'))
            return i + 1 < name.size() ? name.mid(i + 1) : QStringView();
    }
    return {};
}

// A versioned shared library ("libz.so.1.2.13") counts as "so": its last extension is a number
// and only numbers follow ".so.".
template <class Text>
bool IsVersionedSharedLibrary(const Text& name, qsizetype size)
{
    // Scans back over digits and dots only. For "libz.so.1.2.13" it passes "13", "2", "1" and
    // stops at the dot after "so", which has text after it, so the answer is true. "libz.so."
    // gives false, and any other character on the way also gives false.
    for (qsizetype at = size - 1; at >= 3; --at) {
        const auto c = name[at];
        if (c == '.' && name[at - 1] == 'o' && name[at - 2] == 's' && name[at - 3] == '.')
            return at + 1 < size;
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    }
    return false;
}

// The caller owns the buffer, so the returned "so" view stays valid after the function returns.
QStringView SharedLibraryOr(QStringView extension, bool shared, char16_t (&buffer)[64])
{
    if (!shared)
        return extension;
    buffer[0] = u's';
    buffer[1] = u'o';
    return QStringView(buffer, 2);
}

// The extension of a record's name as UTF-16 in `buffer` (names are stored as Latin-1 or UTF-16).
QStringView ExtensionOf(const CItemName& name, char16_t (&buffer)[64])
{
    // A UTF-16 name is viewed in place; the versioned-library test runs only when the extension
    // starts with a digit.
    if (!name.IsLatin1()) {
        const QStringView extension = ExtensionOf(QStringView(name.Utf16Data(), name.size()));
        const bool shared = !extension.isEmpty() && extension[0].isDigit() &&
                            IsVersionedSharedLibrary(name.Utf16Data(), name.size());
        return SharedLibraryOr(extension, shared, buffer);
    }
    const char* data = name.Latin1Data();
    const qsizetype size = name.size();
    qsizetype dot = size - 1;
    while (dot >= 0 && data[dot] != '.')
        --dot;
    if (dot < 0 || dot + 1 >= size)
        return {};
    // At most 64 characters fit the buffer; data[dot + 1] below exists because dot + 1 < size.
    const qsizetype length = std::min<qsizetype>(size - dot - 1, 64);
    for (qsizetype i = 0; i < length; ++i)
        buffer[i] = static_cast<unsigned char>(data[dot + 1 + i]);
    // A Latin-1 extension longer than the buffer is cut; it then names no group in either case.
    const bool shared = data[dot + 1] >= '0' && data[dot + 1] <= '9' && IsVersionedSharedLibrary(data, size);
    return SharedLibraryOr(QStringView(buffer, length), shared, buffer);
}

// Totals by extension: packed keys in a hash, the rare long or non-ASCII ones by text.
class CExtensionTotals {
public:
    // The packed key of the last record is cached, so a run of files with one extension skips the
    // hash lookup. m_lastSlot >= 0 stops the initial key 0 from matching an empty extension, which
    // also packs to 0.
    void Add(const CItemName& name, qint64 size, int& group)
    {
        char16_t buffer[64];
        const QStringView extension = ExtensionOf(name, buffer);
        std::uint64_t key = 0;
        int slot;
        if (PackExtension(extension, key)) {
            if (key == m_lastKey && m_lastSlot >= 0) {
                slot = m_lastSlot;
            } else {
                auto it = m_packed.find(key);
                if (it == m_packed.end())
                    it = m_packed.emplace(key, NewSlot(extension.toString().toLower(), GroupOfKey(key))).first;
                slot = it->second;
                m_lastKey = key;
                m_lastSlot = slot;
            }
        } else {
            // Extensions that cannot be packed all fall into the last group; the table holds only
            // packed keys.
            const QString text = extension.toString().toLower();
            auto it = m_text.find(text);
            if (it == m_text.end())
                it = m_text.insert(text, NewSlot(text, KIND_GROUP_OTHER));
            slot = it.value();
        }
        TSpaceExtension& entry = m_entries[size_t(slot)];
        entry.total.size += size;
        ++entry.total.files;
        // The group is handed back so the caller can add the file to that group's totals.
        group = entry.group;
    }

    std::vector<TSpaceExtension> Take()
    {
        // Largest total first; equal totals go by extension text. Moving the entries out leaves
        // the slots in the maps pointing nowhere, so Take is the last call.
        std::sort(m_entries.begin(), m_entries.end(), [](const TSpaceExtension& a, const TSpaceExtension& b) {
            if (a.total.size != b.total.size)
                return a.total.size > b.total.size;
            return a.extension < b.extension;
        });
        return std::move(m_entries);
    }

private:
    static int GroupOfKey(std::uint64_t key)
    {
        const auto& table = KindGroupTable();
        const auto it = table.find(key);
        return it == table.end() ? KIND_GROUP_OTHER : it->second;
    }
    int NewSlot(const QString& text, int group)
    {
        m_entries.push_back(TSpaceExtension{text, group, {}});
        return int(m_entries.size() - 1);
    }

    std::unordered_map<std::uint64_t, int> m_packed;
    QHash<QString, int> m_text;
    std::vector<TSpaceExtension> m_entries;
    std::uint64_t m_lastKey = 0;
    int m_lastSlot = -1;
};

// 86400 seconds times 10,000,000 ticks of 100 ns each.
constexpr qint64 kFileTimeTicksPerDay = 864000000000LL;
constexpr qint64 kDaysFrom1601To1970 = 134774;

// The nTop largest files, kept as a min-heap on size (ties: the earlier record stays).
class CLargestFiles {
public:
    // A negative count keeps no files at all.
    explicit CLargestFiles(int nTop) : m_nTop(size_t(std::max(nTop, 0))) {}

    bool Wants(qint64 size) const
    {
        // A file only as large as the current smallest is refused, so on equal sizes the earlier
        // record stays.
        return m_nTop > 0 && (m_heap.size() < m_nTop || size > m_heap.front().entry.size);
    }
    void Add(TSpaceEntry&& entry, qint64 order)
    {
        // Called only after Wants said yes, so the front dropped here is the smallest file, and
        // among equal sizes the latest.
        if (m_heap.size() == m_nTop) {
            std::pop_heap(m_heap.begin(), m_heap.end(), Greater);
            m_heap.pop_back();
        }
        m_heap.push_back(THeld{std::move(entry), order});
        std::push_heap(m_heap.begin(), m_heap.end(), Greater);
    }
    std::vector<TSpaceEntry> Take()
    {
        // Sorted with Greater, the result runs from the largest file down, with earlier records
        // first among equals.
        std::sort(m_heap.begin(), m_heap.end(), Greater);
        std::vector<TSpaceEntry> result;
        result.reserve(m_heap.size());
        for (THeld& held : m_heap)
            result.push_back(std::move(held.entry));
        return result;
    }

private:
    struct THeld {
        TSpaceEntry entry;
        qint64 order;
    };
    // Larger size first, then earlier record: the heap's front is the one to drop next.
    static bool Greater(const THeld& a, const THeld& b)
    {
        if (a.entry.size != b.entry.size)
            return a.entry.size > b.entry.size;
        return a.order < b.order;
    }
    size_t m_nTop;
    std::vector<THeld> m_heap;
};

}  // namespace

// The state of the one pass over a node's run.
struct CSpaceSummariser::TState {
    TState(POSITION node, qint32 level, int nTop) : nodeLevel(level), largest(nTop) { summary.position = node; }

    qint32 nodeLevel;
    TSpaceSummary summary;
    CExtensionTotals extensions;
    CLargestFiles largest;
    std::unordered_map<int, TSpaceTotal> years;
    // Holds the year that lastYear counts; lastDay decides when it needs working out again.
    int lastYearDay = -1;  // files of one day share one lookup
    qint64 lastDay = -1;
    TSpaceTotal* lastYear = nullptr;
    // One row per entry of summary.children, in the same order: the bytes of each kind group found
    // under that child.
    std::vector<std::array<qint64, KIND_GROUP_COUNT>> childKinds;
    std::vector<const CItemName*> folders;  // the folders open below the node, outermost first
    std::vector<qint32> folderLevels;
    // Counts records taken, giving CLargestFiles its tie-break order.
    qint64 order = 0;
    bool ended = false;
};

CSpaceSummariser::CSpaceSummariser(POSITION node, qint32 nodeLevel, int nTop)
    : m_p(std::make_unique<TState>(node, nodeLevel, nTop))
{
}

CSpaceSummariser::~CSpaceSummariser() = default;

POSITION CSpaceSummariser::Node() const
{
    return m_p->summary.position;
}

bool CSpaceSummariser::Add(POSITION position, const TItem& record)
{
    TState& s = *m_p;
    const TItem* item = &record;
    // Once the run has ended, Add keeps refusing, even for records deeper than the node.
    if (s.ended || item->level <= s.nodeLevel) {
        s.ended = true;
        return false;
    }
    TSpaceSummary& summary = s.summary;
    ++s.order;
    // Folders at this record's level and deeper have closed; both stacks shrink together.
    while (!s.folderLevels.empty() && s.folderLevels.back() >= item->level) {
        s.folderLevels.pop_back();
        s.folders.pop_back();
    }
    // A direct child starts with one file if it is a file, none if not; its count grows as its
    // files arrive.
    if (item->level == s.nodeLevel + 1) {
        summary.children.push_back(TSpaceEntry{position, item->name, QString(), item->kind, item->size,
                                               item->kind == ITEM_FILE ? 1 : 0, KIND_GROUP_OTHER});
        s.childKinds.emplace_back();
        s.childKinds.back().fill(0);
    }
    if (item->level < 2 || item->kind != ITEM_FILE) {
        // Catalogs, disks and folders below the node open a level of the files' paths.
        if (item->level >= 2)
            ++summary.nFolders;
        s.folders.push_back(&item->name);
        s.folderLevels.push_back(item->level);
        return true;
    }
    int group = KIND_GROUP_OTHER;
    s.extensions.Add(item->name, item->size, group);
    ++summary.nFiles;
    summary.nSize += item->size;
    summary.kinds[size_t(group)].size += item->size;
    ++summary.kinds[size_t(group)].files;
    // Every record between two direct children lies under the earlier one, so the last child gets
    // this file's bytes. A folder child counts the file, and a file child is this record and takes
    // its group.
    if (!summary.children.empty()) {
        TSpaceEntry& child = summary.children.back();
        s.childKinds.back()[size_t(group)] += item->size;
        if (child.kind != ITEM_FILE)
            ++child.files;
        else
            child.group = group;
    }
    // A negative time gets day -1; FileTimeYear turns it into year 0.
    const qint64 day = item->time >= 0 ? item->time / kFileTimeTicksPerDay : -1;
    // The year is worked out again only when the day changes. The stored pointer stays valid
    // because inserting into an unordered_map does not move existing elements.
    if (day != s.lastDay || !s.lastYear) {
        const int year = FileTimeYear(item->time);
        if (year != s.lastYearDay || !s.lastYear) {
            s.lastYear = &s.years[year];
            s.lastYearDay = year;
        }
        s.lastDay = day;
    }
    s.lastYear->size += item->size;
    ++s.lastYear->files;
    // The path is built only for a file that will enter the heap; most files never need one.
    if (s.largest.Wants(item->size)) {
        QString path;
        // Folders between the node and the file; a disk-root file of a catalog has none.
        for (const CItemName* folder : s.folders) {
            folder->AppendTo(path);
            path += QLatin1Char('/');
        }
        s.largest.Add(TSpaceEntry{position, item->name, path, ITEM_FILE, item->size, 1, group}, s.order);
    }
    return true;
}

TSpaceSummary CSpaceSummariser::Finish()
{
    TState& s = *m_p;
    // The summary is moved out, so Finish is called once, after the last Add.
    TSpaceSummary summary = std::move(s.summary);
    for (size_t i = 0; i < summary.children.size(); ++i) {
        TSpaceEntry& child = summary.children[i];
        if (child.kind == ITEM_FILE)
            continue;
        const auto& kinds = s.childKinds[i];
        // max_element returns the first of equal maxima, so on a tie the lower group number wins;
        // a child with no file bytes gets the last group.
        const auto most = std::max_element(kinds.begin(), kinds.end());
        child.group = *most > 0 ? int(most - kinds.begin()) : KIND_GROUP_OTHER;
    }
    // A stable sort keeps list order among children of equal size.
    std::stable_sort(summary.children.begin(), summary.children.end(),
                     [](const TSpaceEntry& a, const TSpaceEntry& b) { return a.size > b.size; });
    summary.largestFiles = s.largest.Take();
    summary.extensions = s.extensions.Take();
    summary.years.reserve(s.years.size());
    // Sorted by year ascending, so the year 0 of files with unknown time comes first.
    for (const auto& [year, total] : s.years)
        summary.years.push_back(TSpaceYear{year, total});
    std::sort(summary.years.begin(), summary.years.end(),
              [](const TSpaceYear& a, const TSpaceYear& b) { return a.year < b.year; });
    return summary;
}

namespace {

// The one pass. `next(position)` gives the next record of the run's source (nullptr at the end)
// and sets its position; the node itself has been taken already.
template <class Next>
bool Summarise(POSITION node, qint32 nodeLevel, int nTop, Next&& next, TSpaceSummary& summary,
               const std::atomic<bool>* cancel)
{
    CSpaceSummariser summariser(node, nodeLevel, nTop);
    POSITION position = nullptr;
    qint64 order = 0;
    while (const TItem* item = next(position)) {
        // The cancel flag is read only on every 4096th record (the low 12 bits of the counter are
        // zero). A cancelled pass leaves an empty summary and returns false.
        if (cancel && (++order & 4095) == 0 && cancel->load(std::memory_order_relaxed)) {
            summary = TSpaceSummary();
            return false;
        }
        // The record that ends the run is not part of the summary.
        if (!summariser.Add(position, *item))
            break;
    }
    summary = summariser.Finish();
    return true;
}

// Worst aspect ratio of a row of areas laid along a side of length `side`.
double WorstAspect(double sum, double smallest, double largest, double side)
{
    // A row of total area sum along `side` is sum/side thick. An item of area a then measures
    // side·a/sum by sum/side, so its ratio is the larger of side²·a/sum² and sum²/(side²·a). The
    // largest item bounds the first term and the smallest the second. Example: side 10 and one
    // item of 50 give max(2, 0.5) = 2.
    const double side2 = side * side;
    const double sum2 = sum * sum;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

}  // namespace

QString KindGroupName(int group)
{
    if (group < 0 || group >= KIND_GROUP_COUNT)
        group = KIND_GROUP_OTHER;
    return QString::fromLatin1(kKindGroups[group].name);
}

const char* KindGroupKey(int group)
{
    if (group < 0 || group >= KIND_GROUP_COUNT)
        group = KIND_GROUP_OTHER;
    return kKindGroups[group].key;
}

const char* KindGroupExtensions(int group)
{
    if (group < 0 || group >= KIND_GROUP_COUNT)
        group = KIND_GROUP_OTHER;
    return kKindGroups[group].extensions;
}

int KindGroupOfExtension(QStringView extension)
{
    std::uint64_t key = 0;
    // Long and non-ASCII extensions, like empty ones, name no group.
    if (extension.isEmpty() || !PackExtension(extension, key))
        return KIND_GROUP_OTHER;
    const auto& table = KindGroupTable();
    const auto it = table.find(key);
    return it == table.end() ? KIND_GROUP_OTHER : it->second;
}

int FileTimeYear(qint64 fileTime)
{
    if (fileTime < 0)
        return 0;
    // Days since 1970 to a civil date (proleptic Gregorian), after H. Hinnant's days_from_civil.
    const qint64 z = fileTime / kFileTimeTicksPerDay - kDaysFrom1601To1970 + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    // January and February fall in the year after the one counted from March.
    return int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool ComputeSpaceSummary(const CItemList& list, POSITION node, int nTop, TSpaceSummary& summary,
                         const std::atomic<bool>* cancel)
{
    // With no node, the whole list is summarised and level -1 lets no record end the run.
    POSITION cursor = node ? list.Next(node) : list.GetHeadPosition();
    auto next = [&](POSITION& position) -> const TItem* {
        if (!cursor)
            return nullptr;
        position = cursor;
        return &list.GetNext(cursor);
    };
    return Summarise(node, node ? list.GetAt(node).level : -1, nTop, next, summary, cancel);
}

bool ComputeSpaceSummary(const CSearchSnapshot& snapshot, int index, int nTop, TSpaceSummary& summary,
                         const std::atomic<bool>* cancel)
{
    const auto& records = snapshot.Records();
    // An index of -1, or at or past the end, summarises the whole snapshot from its first record.
    if (index >= int(records.size()))
        index = -1;
    size_t cursor = size_t(index + 1);
    auto next = [&](POSITION& position) -> const TItem* {
        if (cursor >= records.size())
            return nullptr;
        position = records[cursor].position;
        return &records[cursor++].item;
    };
    const POSITION node = index >= 0 ? records[size_t(index)].position : nullptr;
    return Summarise(node, index >= 0 ? records[size_t(index)].item.level : -1, nTop, next, summary, cancel);
}

std::vector<TSpaceRect> LayoutTreemap(const std::vector<qint64>& sizes, double x, double y, double w, double h,
                                      double minArea)
{
    // Sizes of zero or less get no rectangle; each rectangle keeps the index of its size in
    // `sizes`.
    std::vector<TSpaceRect> items;
    qint64 total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] > 0) {
            items.push_back(TSpaceRect{int(i), 0, 0, 0, 0, sizes[i]});
            total += sizes[i];
        }
    }
    std::vector<TSpaceRect> rects;
    // No rectangles for no positive sizes or for an area with no width or height.
    if (items.empty() || w <= 0 || h <= 0)
        return rects;
    std::stable_sort(items.begin(), items.end(),
                     [](const TSpaceRect& a, const TSpaceRect& b) { return a.size > b.size; });

    // The small ones merge into one "other" item, placed among the rest by its total.
    const double scale = w * h / double(total);
    // Items are sorted largest first, so everything from the first small item on is small.
    auto small = std::find_if(items.begin(), items.end(),
                              [&](const TSpaceRect& item) { return double(item.size) * scale < minArea; });
    // A single small item is kept as it is; two or more merge into one item with index -1.
    if (items.end() - small >= 2) {
        TSpaceRect other{-1, 0, 0, 0, 0, 0};
        for (auto it = small; it != items.end(); ++it)
            other.size += it->size;
        items.erase(small, items.end());
        // Inserted before the first strictly smaller item, which keeps the list largest first.
        const auto place = std::find_if(items.begin(), items.end(),
                                        [&](const TSpaceRect& item) { return item.size < other.size; });
        items.insert(place, other);
    }

    // Squarify: fill rows along the shorter side of the free rectangle while the row's worst
    // aspect ratio does not get worse; the last row takes whatever is left, so the tiling is exact.
    rects.reserve(items.size());
    double fx = x, fy = y, fw = w, fh = h;
    qint64 left = total;
    size_t start = 0;
    while (start < items.size()) {
        const double freeArea = fw * fh;
        const double side = std::min(fw, fh);
        // Worked out afresh for each row from the space and size still left, so rounding does not
        // pile up from row to row.
        const double unit = freeArea / double(left);
        size_t end = start + 1;
        double sum = double(items[start].size) * unit;
        double worst = WorstAspect(sum, sum, sum, side);
        while (end < items.size()) {
            const double area = double(items[end].size) * unit;
            // The row's first item is its largest, since the items are sorted largest first.
            const double largest = double(items[start].size) * unit;
            const double candidate = WorstAspect(sum + area, area, largest, side);
            if (candidate > worst)
                break;
            worst = candidate;
            sum += area;
            ++end;
        }
        qint64 rowSize = 0;
        for (size_t i = start; i < end; ++i)
            rowSize += items[i].size;
        const bool last = end == items.size();
        const bool alongWidth = fw >= fh;  // a column at the left when the free space is wide
        // The row takes its share of the free space's longer side. Example: free 200 by 100 with
        // 1000 left and a row of 500 gives a column 100 wide at the left. The last row takes
        // everything left, so the tiling has no gap.
        const double thickness = last ? (alongWidth ? fw : fh) : (alongWidth ? fw : fh) * double(rowSize) / double(left);
        double offset = 0;
        const double length = alongWidth ? fh : fw;
        qint64 done = 0;
        for (size_t i = start; i < end; ++i) {
            done += items[i].size;
            // The row's last item ends exactly at the side's full length, whatever the rounding.
            const double to = i + 1 == end ? length : length * double(done) / double(rowSize);
            TSpaceRect rect = items[i];
            if (alongWidth) {
                rect.x = fx;
                rect.y = fy + offset;
                rect.w = thickness;
                rect.h = to - offset;
            } else {
                rect.x = fx + offset;
                rect.y = fy;
                rect.w = to - offset;
                rect.h = thickness;
            }
            offset = to;
            rects.push_back(rect);
        }
        if (alongWidth) {
            fx += thickness;
            fw -= thickness;
        } else {
            fy += thickness;
            fh -= thickness;
        }
        left -= rowSize;
        start = end;
    }
    return rects;
}
