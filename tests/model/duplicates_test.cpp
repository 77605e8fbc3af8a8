/*
 * Tests FindDuplicates, which groups the file records of a CItemList by a chosen key and scope,
 * and FormatDuplicateGroup, which writes a group's heading. A fixture builds two catalogs purely
 * by list order and level. Each record lies under the nearest earlier record of a lower level. The
 * list is searched through a snapshot. Each group is flattened to one text line, so a whole result
 * compares as a single string. The cases cover ordering by waste, empty files, a minimum size,
 * scopes, cancellation, an unknown key and exact name comparison.
 */
#include "model/duplicates.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Size and time default to 0, which the catalog, disk and folder records here rely on.
TItem Item(const char* name, qint32 kind, qint32 level, qint64 size = 0, qint64 time = 0)
{
    return TItem{QString::fromUtf8(name), kind, level, size, time};
}

// Two catalogs: "a.txt" three times (100 bytes, across both catalogs), "a.txt" once more with
// another size, "b.bin" and "c.dat" of equal size and time, two empty files, and a pair of
// 1000-byte files whose waste outweighs the three copies of "a.txt".
void BuildFixture(CItemList& list, POSITION& diskOne, POSITION& folderX)
{
    // Levels alone make the tree. D1 holds x, and x holds a.txt, empty and b.bin. big.iso at level
    // 2 goes back under D1.
    list.AddTail(Item("A", ITEM_CATALOG, 0));
    diskOne = list.AddTail(Item("D1", ITEM_DISK, 1));
    folderX = list.AddTail(Item("x", ITEM_FOLDER, 2));
    list.AddTail(Item("a.txt", ITEM_FILE, 3, 100, 5));
    // Zero-byte files pair up only when empty files are asked for.
    list.AddTail(Item("empty", ITEM_FILE, 3, 0, 1));
    list.AddTail(Item("b.bin", ITEM_FILE, 3, 50, 7));
    list.AddTail(Item("big.iso", ITEM_FILE, 2, 1000, 9));
    list.AddTail(Item("D2", ITEM_DISK, 1));
    list.AddTail(Item("a.txt", ITEM_FILE, 2, 100, 6));
    list.AddTail(Item("a.txt", ITEM_FOLDER, 2, 100, 6));  // a folder is never a member
    list.AddTail(Item("c.dat", ITEM_FILE, 2, 50, 7));
    list.AddTail(Item("empty", ITEM_FILE, 2, 0, 1));
    // B starts the second catalog, so the files after D3 have the paths B/D3/.
    list.AddTail(Item("B", ITEM_CATALOG, 0));
    list.AddTail(Item("D3", ITEM_DISK, 1));
    list.AddTail(Item("a.txt", ITEM_FILE, 2, 100, 5));
    // Same name with 99 bytes: this file joins the name-only group but no name-and-size group.
    list.AddTail(Item("a.txt", ITEM_FILE, 2, 99, 5));
    list.AddTail(Item("big.iso", ITEM_FILE, 2, 1000, 9));
}

// "count x size (wasted): member | member ...", one line per group, in order.
std::string Describe(const std::vector<TDuplicateGroup>& groups)
{
    QStringList lines;
    for (const TDuplicateGroup& group : groups) {
        QStringList members;
        // The path is joined straight to the name. A member at the top of a disk has an empty
        // path, and one inside x carries "x/".
        for (const TSearchHit& hit : group.members)
            members << hit.catalog + QLatin1Char('/') + hit.disk + QLatin1Char('/') + hit.path + hit.name;
        // For three 100-byte copies of a.txt, one copy is kept and the other two are waste, which
        // gives "3x100 (200)".
        lines << QStringLiteral("%1x%2 (%3): ").arg(group.members.size()).arg(group.nSize).arg(group.nWasted) +
                     members.join(QStringLiteral(" | "));
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string Text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

TEST(Duplicates, GroupsByKeyWithLimitsAndScope)
{
    CItemList list;
    POSITION diskOne = nullptr;
    POSITION folderX = nullptr;
    BuildFixture(list, diskOne, folderX);

    // In name-only grouping the size shown is the largest member's, and the waste is the rest:
    // 100+100+100+99 less 100 gives 299. Groups come in order of falling waste, so the 1000-byte
    // pair leads every case that finds it.
    struct {
        const char* what;
        // Fields in order: key, minimum size, whether empty files count, and the scope position
        // (null for the whole list).
        TDuplicateQuery query;
        QStringList expected;
    } cases[] = {
        {"name and size: three copies across catalogs; the bigger waste first",
         {DUPLICATE_KEY_NAME_SIZE, 0, false, nullptr},
         {"2x1000 (1000): A/D1/big.iso | B/D3/big.iso",
          "3x100 (200): A/D1/x/a.txt | A/D2/a.txt | B/D3/a.txt"}},
        {"size and time: same size different names",
         {DUPLICATE_KEY_SIZE_TIME, 0, false, nullptr},
         {"2x1000 (1000): A/D1/big.iso | B/D3/big.iso", "2x100 (100): A/D1/x/a.txt | B/D3/a.txt",
          "2x50 (50): A/D1/x/b.bin | A/D2/c.dat"}},
        {"name only: sizes may differ, the largest counts once",
         {DUPLICATE_KEY_NAME, 0, false, nullptr},
         {"2x1000 (1000): A/D1/big.iso | B/D3/big.iso",
          "4x100 (299): A/D1/x/a.txt | A/D2/a.txt | B/D3/a.txt | B/D3/a.txt"}},
        {"empty files when asked, last (no waste)",
         {DUPLICATE_KEY_NAME_SIZE, 0, true, nullptr},
         {"2x1000 (1000): A/D1/big.iso | B/D3/big.iso",
          "3x100 (200): A/D1/x/a.txt | A/D2/a.txt | B/D3/a.txt", "2x0 (0): A/D1/x/empty | A/D2/empty"}},
        {"minimum size", {DUPLICATE_KEY_NAME_SIZE, 101, false, nullptr}, {"2x1000 (1000): A/D1/big.iso | B/D3/big.iso"}},
        {"scope: one disk holds no pair", {DUPLICATE_KEY_NAME_SIZE, 0, true, diskOne}, {}},
        {"scope: one catalog", {DUPLICATE_KEY_NAME_SIZE, 0, true, list.GetHeadPosition()},
         {"2x100 (100): A/D1/x/a.txt | A/D2/a.txt", "2x0 (0): A/D1/x/empty | A/D2/empty"}},
        {"scope: a folder", {DUPLICATE_KEY_SIZE_TIME, 0, true, folderX}, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh snapshot and must return true before its groups are compared.
        const CSearchSnapshot snapshot(list);
        std::vector<TDuplicateGroup> groups;
        ASSERT_TRUE(FindDuplicates(snapshot, c.query, groups)) << c.what;
        EXPECT_EQ(Describe(groups), Text(c.expected)) << c.what;
    }

    // Members carry their own positions and the folder or disk holding them.
    const std::vector<TDuplicateGroup> groups = FindDuplicates(list, TDuplicateQuery());
    // The default query finds two groups here. The second one's first member is the a.txt inside
    // x, so its parent is folderX and its position reads back from the list.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].members[0].parent, folderX);
    EXPECT_EQ(list.GetAt(groups[1].members[0].position).name, QStringLiteral("a.txt"));
}

TEST(Duplicates, CancelledOrUnknownKeyGivesNothing)
{
    CItemList list;
    POSITION diskOne = nullptr;
    POSITION folderX = nullptr;
    BuildFixture(list, diskOne, folderX);
    const CSearchSnapshot snapshot(list);
    // The vector starts non-empty, so the checks below show that a failing call clears it.
    std::vector<TDuplicateGroup> groups(1);

    // When cancellation is already raised before the call, the result is false and no groups
    // remain.
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(FindDuplicates(snapshot, TDuplicateQuery(), groups, &cancelled));
    EXPECT_TRUE(groups.empty());

    TDuplicateQuery unknown;
    // A key outside the known ones also gives false.
    unknown.nKey = 7;
    EXPECT_FALSE(FindDuplicates(snapshot, unknown, groups));
    EXPECT_TRUE(groups.empty());

    // A scope that is not in the snapshot (its record went away) finds nothing.
    CItemList other;
    TDuplicateQuery stale;
    // A position from another list matches no snapshot record, so the call still succeeds but
    // finds nothing, unlike the two failures above.
    stale.scope = other.AddTail(Item("Z", ITEM_CATALOG, 0));
    EXPECT_TRUE(FindDuplicates(snapshot, stale, groups));
    EXPECT_TRUE(groups.empty());
}

// Names that differ only in case are different names.
TEST(Duplicates, NamesCompareExactly)
{
    CItemList list;
    list.AddTail(Item("C", ITEM_CATALOG, 0));
    list.AddTail(Item("D", ITEM_DISK, 1));
    // Photo.JPG has no exact partner, so only the two lowercase names form a group.
    list.AddTail(Item("Photo.JPG", ITEM_FILE, 2, 10));
    list.AddTail(Item("photo.jpg", ITEM_FILE, 2, 10));
    list.AddTail(Item("photo.jpg", ITEM_FILE, 2, 10));
    EXPECT_EQ(Describe(FindDuplicates(list, TDuplicateQuery())),
              "2x10 (10): C/D/photo.jpg | C/D/photo.jpg");
}

}  // namespace

// The group heading: plain numbers for the command line, the caller's format (the window's
// grouping) otherwise.
TEST(Duplicates, GroupHeadingTakesTheNumberFormat)
{
    // When all members share one size, the heading says "each". The differing copy lowers
    // nMinSize, so its heading gives a range from nMinSize to nSize.
    TDuplicateGroup same;
    same.nSize = same.nMinSize = 1048576;
    same.nWasted = 2097152;
    same.members.resize(3);
    TDuplicateGroup differing = same;
    differing.nMinSize = 1000;
    differing.members.resize(2);
    // Each number is wrapped in angle brackets, so the test sees that the count, the sizes and the
    // waste all pass through the caller's formatter.
    const auto grouped = [](qint64 n) { return QStringLiteral("<%1>").arg(n); };
    EXPECT_EQ(FormatDuplicateGroup(same), QStringLiteral("3 files, 1048576 bytes each, 2097152 bytes wasted"));
    EXPECT_EQ(FormatDuplicateGroup(same, grouped),
              QStringLiteral("<3> files, <1048576> bytes each, <2097152> bytes wasted"));
    EXPECT_EQ(FormatDuplicateGroup(differing, grouped),
              QStringLiteral("<2> files, <1000> to <1048576> bytes, <2097152> bytes wasted"));
}
