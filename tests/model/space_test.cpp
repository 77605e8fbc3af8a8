/*
 * Tests the disk-space summary, the grouping of files by extension and by year, and the treemap
 * layout. The space tests build a flat item list where each item's level gives its depth. They
 * summarise a node either straight from the list by POSITION or from a CSearchSnapshot by index,
 * and both routes must give the same answer. The string helpers flatten each result into one line,
 * so a single assertion covers its order, sizes and groups. The treemap tests check one fixed
 * squarified example and then many random layouts for exact tiling.
 */
#include "model/space.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

namespace {

// FILETIME of midnight UTC on 1 January of `year` plus `days`.
qint64 YearTime(int year, int days = 0)
{
    // Adds up the days from 1601 using the Gregorian leap rule, then converts them at 864000000000
    // ticks of 100 ns per day. For example, YearTime(1602) is 365 times that.
    qint64 total = 0;
    for (int y = 1601; y < year; ++y)
        total += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    return (total + days) * 864000000000LL;
}

// The fields go in TItem order: name, kind, level, size, time.
TItem Item(const char* name, qint32 kind, qint32 level, qint64 size = 0, qint64 time = 0)
{
    return TItem{QString::fromUtf8(name), kind, level, size, time};
}

// Catalog C, disk D: folder "film" (a video and a subtitle), folder "music" with folder "old"
// (two songs), a disc image and a README at the root; then disk E with one photo; then catalog X.
void BuildFixture(CItemList& list, POSITION& catalog, POSITION& disk, POSITION& music)
{
    // The sizes add up through the levels: C 1650 is D 1600 plus E 50, and D 1600 is film 810,
    // music 300, disc.iso 490 and README 0. Each item sits under the nearest earlier item one
    // level up.
    catalog = list.AddTail(Item("C", ITEM_CATALOG, 0, 1650));
    disk = list.AddTail(Item("D", ITEM_DISK, 1, 1600));
    list.AddTail(Item("film", ITEM_FOLDER, 2, 810));
    list.AddTail(Item("Movie.MKV", ITEM_FILE, 3, 800, YearTime(2020, 100)));
    list.AddTail(Item("movie.srt", ITEM_FILE, 3, 10, YearTime(2020, 364)));
    music = list.AddTail(Item("music", ITEM_FOLDER, 2, 300));
    list.AddTail(Item("old", ITEM_FOLDER, 3, 300));
    list.AddTail(Item("a.mp3", ITEM_FILE, 4, 200, YearTime(1999)));
    list.AddTail(Item("b.flac", ITEM_FILE, 4, 100, YearTime(2021)));
    list.AddTail(Item("disc.iso", ITEM_FILE, 2, 490, YearTime(2021, 5)));
    list.AddTail(Item("README", ITEM_FILE, 2, 0, YearTime(2021)));
    list.AddTail(Item("E", ITEM_DISK, 1, 50));
    list.AddTail(Item("p.jpg", ITEM_FILE, 2, 50, YearTime(2020)));
    list.AddTail(Item("X", ITEM_CATALOG, 0, 0));
}

// Prints the path and name, the bytes, the file count and the group key. The path is relative to
// the summarised node, for example "film/" in largestFiles.
std::string Children(const std::vector<TSpaceEntry>& entries)
{
    QStringList out;
    for (const TSpaceEntry& e : entries)
        out << QStringLiteral("%1%2 %3 %4f %5")
                   .arg(e.path, e.name.ToString())
                   .arg(e.size)
                   .arg(e.files)
                   .arg(QString::fromLatin1(KindGroupKey(e.group)));
    return out.join(QStringLiteral(", ")).toStdString();
}

std::string Extensions(const TSpaceSummary& s)
{
    QStringList out;
    for (const TSpaceExtension& e : s.extensions)
        out << QStringLiteral("%1:%2/%3/%4")
                   .arg(e.extension, QString::fromLatin1(KindGroupKey(e.group)))
                   .arg(e.total.size)
                   .arg(e.total.files);
    return out.join(QLatin1Char(' ')).toStdString();
}

std::string Years(const TSpaceSummary& s)
{
    QStringList out;
    for (const TSpaceYear& y : s.years)
        out << QStringLiteral("%1:%2/%3").arg(y.year).arg(y.total.size).arg(y.total.files);
    return out.join(QLatin1Char(' ')).toStdString();
}

TEST(SpaceSummary, DiskTotalsByChildKindExtensionAndYear)
{
    CItemList list;
    POSITION catalog, disk, music;
    BuildFixture(list, catalog, disk, music);
    TSpaceSummary s;
    // The count of 3 caps largestFiles at three entries. nFiles counts the six files under D and
    // nFolders counts film, music and old.
    ASSERT_TRUE(ComputeSpaceSummary(list, disk, 3, s));
    EXPECT_EQ(s.position, disk);
    EXPECT_EQ(s.nSize, 1600);
    EXPECT_EQ(s.nFiles, 6);
    EXPECT_EQ(s.nFolders, 3);
    // Largest first; a folder takes the group with most bytes beneath it.
    EXPECT_EQ(Children(s.children), "film 810 2f video, disc.iso 490 1f disc-images, music 300 2f audio, README 0 1f other");
    EXPECT_EQ(Children(s.largestFiles), "film/Movie.MKV 800 1f video, disc.iso 490 1f disc-images, music/old/a.mp3 200 1f audio");
    // Extensions are lowercased and ordered by bytes. README has no extension, and it and .srt
    // both fall in the other group.
    EXPECT_EQ(Extensions(s), "mkv:video/800/1 iso:disc-images/490/1 mp3:audio/200/1 flac:audio/100/1 srt:other/10/1 :other/0/1");
    // 2020 holds Movie.MKV 800 and movie.srt 10. 2021 holds b.flac 100, disc.iso 490 and README 0.
    EXPECT_EQ(Years(s), "1999:200/1 2020:810/2 2021:590/3");
    EXPECT_EQ(s.kinds[KIND_GROUP_VIDEO].size, 800);
    EXPECT_EQ(s.kinds[KIND_GROUP_AUDIO].size, 300);
    EXPECT_EQ(s.kinds[KIND_GROUP_AUDIO].files, 2);
    EXPECT_EQ(s.kinds[KIND_GROUP_DISC_IMAGES].size, 490);
    // The other group is movie.srt with 10 bytes plus README with 0, giving two files.
    EXPECT_EQ(s.kinds[KIND_GROUP_OTHER].size, 10);
    EXPECT_EQ(s.kinds[KIND_GROUP_OTHER].files, 2);
    EXPECT_EQ(s.kinds[KIND_GROUP_IMAGES].files, 0);  // p.jpg is on the next disk
}

TEST(SpaceSummary, FolderCatalogAndEveryCatalogAgreeOnListAndSnapshot)
{
    CItemList list;
    POSITION catalog, disk, music;
    BuildFixture(list, catalog, disk, music);
    // A snapshot index is the item's place in list order, so music is 5 (C 0, D 1, film 2,
    // Movie.MKV 3, movie.srt 4). A null node with index -1 summarises the whole list, with the
    // catalogs as children.
    const CSearchSnapshot snapshot(list);
    struct Case {
        POSITION node;
        int index;
        const char* children;
        const char* largest;
        qint64 files, folders;
    } cases[] = {
        {music, 5, "old 300 2f audio", "old/a.mp3 200 1f audio", 2, 1},
        {catalog, 0, "D 1600 6f video, E 50 1f images", "D/film/Movie.MKV 800 1f video", 7, 3},
        {nullptr, -1, "C 1650 7f video, X 0 0f other", "C/D/film/Movie.MKV 800 1f video", 7, 3},
    };
    for (const Case& c : cases) {
        TSpaceSummary fromList, fromSnapshot;
        // A count of 1 keeps only the largest file.
        ASSERT_TRUE(ComputeSpaceSummary(list, c.node, 1, fromList));
        ASSERT_TRUE(ComputeSpaceSummary(snapshot, c.index, 1, fromSnapshot));
        for (const TSpaceSummary* s : {&fromList, &fromSnapshot}) {
            SCOPED_TRACE(c.children);
            // Even the snapshot result must report the list POSITION of the node.
            EXPECT_EQ(s->position, c.node);
            EXPECT_EQ(Children(s->children), c.children);
            EXPECT_EQ(Children(s->largestFiles), c.largest);
            EXPECT_EQ(s->nFiles, c.files);
            EXPECT_EQ(s->nFolders, c.folders);
        }
        EXPECT_EQ(Extensions(fromList), Extensions(fromSnapshot));
        EXPECT_EQ(Years(fromList), Years(fromSnapshot));
    }
}

TEST(SpaceSummary, CancelledLeavesNothing)
{
    CItemList list;
    list.AddTail(Item("C", ITEM_CATALOG, 0));
    const POSITION disk = list.AddTail(Item("D", ITEM_DISK, 1));
    for (int i = 0; i < 10000; ++i)
        list.AddTail(Item("f.txt", ITEM_FILE, 2, 1));
    // Cancel is already set when the call starts, so it must return false and leave the summary
    // with no children and no files, even with 10000 files to scan.
    std::atomic<bool> cancel{true};
    TSpaceSummary s;
    EXPECT_FALSE(ComputeSpaceSummary(list, disk, 5, s, &cancel));
    EXPECT_TRUE(s.children.empty());
    EXPECT_EQ(s.nFiles, 0);
}

TEST(SpaceKinds, VersionedSharedLibrariesCountAsSo)
{
    CItemList list;
    const POSITION disk = list.AddTail(Item("D", ITEM_DISK, 1));
    list.AddTail(Item("libz.so.1.2.13", ITEM_FILE, 2, 5));
    list.AddTail(Item("libc.so.6", ITEM_FILE, 2, 3));
    list.AddTail(Item("lib\u0101.so.2", ITEM_FILE, 2, 0));  // UTF-16 storage
    list.AddTail(Item("notes.so.txt", ITEM_FILE, 2, 2));
    list.AddTail(Item("release.1", ITEM_FILE, 2, 1));
    list.AddTail(Item("x.so.", ITEM_FILE, 2, 1));
    TSpaceSummary s;
    // A count of 0 asks for no largest files.
    ASSERT_TRUE(ComputeSpaceSummary(list, disk, 0, s));
    // Versioned names such as libz.so.1.2.13, libc.so.6 and the non-ASCII lib name count as "so",
    // giving 5+3+0 = 8 bytes in 3 files. notes.so.txt counts as txt, release.1 has extension "1"
    // and x.so. has an empty one.
    EXPECT_EQ(Extensions(s), "so:code/8/3 txt:documents/2/1 :other/1/1 1:other/1/1");
}

TEST(SpaceKinds, ExtensionsAndYears)
{
    struct {
        const char* extension;
        int group;
    } cases[] = {{"MP4", KIND_GROUP_VIDEO}, {"flac", KIND_GROUP_AUDIO}, {"JPeG", KIND_GROUP_IMAGES},
                 {"pdf", KIND_GROUP_DOCUMENTS}, {"zst", KIND_GROUP_ARCHIVES}, {"qcow2", KIND_GROUP_DISC_IMAGES},
                 {"cpp", KIND_GROUP_CODE}, {"", KIND_GROUP_OTHER}, {"averyverylongext", KIND_GROUP_OTHER},
                 {"mp\u00e4", KIND_GROUP_OTHER}};
    // Matching ignores case, while an over-long or non-ASCII extension goes to the other group.
    for (const auto& c : cases)
        EXPECT_EQ(KindGroupOfExtension(QString::fromUtf8(c.extension)), c.group) << c.extension;
    // Tick 0 is the FILETIME epoch in 1601, and a negative time gives year 0.
    EXPECT_EQ(FileTimeYear(0), 1601);
    EXPECT_EQ(FileTimeYear(YearTime(2000, 365)), 2000);  // 31 December of a leap year
    EXPECT_EQ(FileTimeYear(YearTime(2001)), 2001);
    EXPECT_EQ(FileTimeYear(-1), 0);
}

// Coordinates are printed with four significant digits so that the rounding stays stable.
std::string Rects(const std::vector<TSpaceRect>& rects)
{
    QStringList out;
    for (const TSpaceRect& r : rects)
        out << QStringLiteral("%1:%2,%3 %4x%5")
                   .arg(r.index)
                   .arg(r.x, 0, 'g', 4)
                   .arg(r.y, 0, 'g', 4)
                   .arg(r.w, 0, 'g', 4)
                   .arg(r.h, 0, 'g', 4);
    return out.join(QStringLiteral(", ")).toStdString();
}

// Each LayoutTreemap result carries the input index, or -1 for the merged small children. The
// arguments are x, y, width, height and an optional minimum area. In the second case 100 units
// fill 10 x 10, so one unit is one square, and 57 becomes 5.7 x 10.
TEST(SpaceTreemap, SquarifiedRowsAndTheMergedSmallChildren)
{
    // The classic example: 6 6 4 3 2 2 1 in 6 x 4, given in shuffled order.
    EXPECT_EQ(Rects(LayoutTreemap({2, 6, 1, 4, 6, 3, 2}, 0, 0, 6, 4)),
              "1:0,0 3x2, 4:0,2 3x2, 3:3,0 1.714x2.333, 5:4.714,0 1.286x2.333, "
              "0:3,2.333 1.2x1.667, 6:4.2,2.333 1.2x1.667, 2:5.4,2.333 0.6x1.667");
    // 100 units of area: 1 and 2 fall below 5 and go together (3), placed after 40.
    EXPECT_EQ(Rects(LayoutTreemap({1, 57, 40, 2}, 10, 20, 10, 10, 5)),
              "1:10,20 5.7x10, 2:15.7,20 4.3x9.302, -1:15.7,29.3 4.3x0.6977");
    // A single small child keeps its own rectangle; zero sizes get none.
    EXPECT_EQ(Rects(LayoutTreemap({0, 99, 1}, 0, 0, 10, 10, 5)), "1:0,0 9.9x10, 2:9.9,0 0.1x10");
    // When all sizes are zero, there is nothing to place.
    EXPECT_EQ(Rects(LayoutTreemap({0, 0}, 0, 0, 10, 10)), "");
    // A zero width leaves no area to share out.
    EXPECT_EQ(Rects(LayoutTreemap({5}, 0, 0, 0, 10)), "");
}

TEST(SpaceTreemap, RandomLayoutsTileTheAreaInProportion)
{
    // A fixed seed keeps every failing round reproducible.
    std::mt19937_64 random(27);
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + int(random() % 120);
        std::vector<qint64> sizes;
        qint64 total = 0;
        for (int i = 0; i < count; ++i) {
            // Sizes over many orders of magnitude, some zero.
            const qint64 size = random() % 7 == 0 ? 0 : qint64(random() % 1000000) >> (random() % 20);
            sizes.push_back(size);
            total += size;
        }
        const double w = 1 + double(random() % 2000) / 3, h = 1 + double(random() % 1000) / 7;
        // Odd rounds turn merging off, and even rounds merge anything under 40 units of area.
        const double minArea = round % 2 ? 0 : 40;
        const std::vector<TSpaceRect> rects = LayoutTreemap(sizes, 5, 7, w, h, minArea);
        SCOPED_TRACE(round);
        if (total == 0) {
            EXPECT_TRUE(rects.empty());
            continue;
        }
        double area = 0;
        qint64 covered = 0;
        std::vector<bool> seen(sizes.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            const TSpaceRect& r = rects[i];
            ASSERT_GE(r.w, 0);
            ASSERT_GE(r.h, 0);
            EXPECT_GE(r.x, 5 - 1e-9);
            EXPECT_GE(r.y, 7 - 1e-9);
            EXPECT_LE(r.x + r.w, 5 + w + 1e-6);
            EXPECT_LE(r.y + r.h, 7 + h + 1e-6);
            // Every rectangle, the merged one included, takes its share of the area in proportion
            // to its bytes.
            EXPECT_NEAR(r.w * r.h, double(r.size) / double(total) * w * h, 1e-6 * w * h);
            // Only real children are checked for appearing once and for their exact size. A
            // negative index marks a merged rectangle.
            if (r.index >= 0) {
                EXPECT_FALSE(seen[size_t(r.index)]);
                seen[size_t(r.index)] = true;
                EXPECT_EQ(r.size, sizes[size_t(r.index)]);
            }
            area += r.w * r.h;
            covered += r.size;
            // Every earlier rectangle is compared with this one. Shared edges within 1e-6 do not
            // count as overlap.
            for (size_t j = 0; j < i; ++j) {
                const TSpaceRect& o = rects[j];
                const double ox = std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x);
                const double oy = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
                EXPECT_FALSE(ox > 1e-6 && oy > 1e-6) << i << " overlaps " << j;
            }
        }
        // Together the rectangles must account for every byte and fill the whole area.
        EXPECT_EQ(covered, total);
        EXPECT_NEAR(area, w * h, 1e-6 * w * h);
    }
}

}  // namespace
