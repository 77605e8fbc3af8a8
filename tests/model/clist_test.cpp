/*
 * Tests CItemList, a linked list of TItem records addressed by POSITION handles, together with
 * helper functions that treat the list as a flattened tree in which a record's level gives its
 * depth: catalogs at 0, disks at 1, and files and folders at 2 and deeper. The first group checks
 * that positions stay valid across inserts, removals, block reuse and splicing. The second group
 * checks helpers that find the end of a catalog's run, remove a subtree, and visit children or
 * every record with its enclosing catalog and disk.
 */
#include "model/item_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a record whose last field is always 0 and whose size defaults to 0, so tests only spell
// out the name, kind and level that the tree helpers look at.
TItem Item(const char* name, qint32 kind, qint32 level, qint64 size = 0)
{
    return TItem{QString::fromUtf8(name), kind, level, size, 0};
}

// GetNext returns the record at pos and advances pos, so the loop ends when pos becomes null after
// the tail.
std::vector<QString> Names(const CItemList& list)
{
    std::vector<QString> names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names.push_back(list.GetNext(pos).name);
    return names;
}

// Turns literals into QStrings so the result compares directly with Names().
std::vector<QString> Expect(std::initializer_list<const char*> names)
{
    std::vector<QString> out;
    for (const char* n : names)
        out.push_back(QString::fromUtf8(n));
    return out;
}

}  // namespace

TEST(CList, EmptyListAndAppend)
{
    CItemList list;
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.FindIndex(0), nullptr);

    // A null position means there is nothing to insert after, so the record goes to the tail; in
    // an empty list it becomes the head too.
    const POSITION a = list.InsertAfter(nullptr, Item("a", ITEM_FILE, 2));  // none appends
    const POSITION b = list.AddTail(Item("b", ITEM_FILE, 2));
    EXPECT_EQ(list.GetHeadPosition(), a);
    EXPECT_EQ(list.FindIndex(1), b);
    EXPECT_EQ(list.FindIndex(2), nullptr);
    // FindIndex answers null for any index outside 0..count-1, negative ones included.
    EXPECT_EQ(list.FindIndex(-1), nullptr);

    POSITION pos = a;
    EXPECT_EQ(list.GetNext(pos).name, QStringLiteral("a"));
    EXPECT_EQ(pos, b);
    // Advancing past the tail leaves pos null, which is what ends iteration loops.
    list.GetNext(pos);
    EXPECT_EQ(pos, nullptr);
}

TEST(CList, PositionsStayValidAcrossInsertsAndRemovals)
{
    // With 20 records and blocks of 3, the 10 removed nodes are spread over several blocks, and
    // the 10 inserts that follow should land in them without moving the odd-numbered records still
    // held in kept.
    CItemList list(3);  // small blocks, so that removed nodes are reused across blocks
    std::vector<POSITION> kept;
    for (int i = 0; i < 20; ++i)
        kept.push_back(list.AddTail(Item("x", ITEM_FILE, 2, i)));
    for (int i = 0; i < 20; i += 2)
        list.RemoveAt(kept[i]);
    for (int i = 0; i < 10; ++i)
        list.InsertAfter(kept[1], Item("new", ITEM_FILE, 2, 100 + i));
    list.AddHead(Item("head", ITEM_FILE, 2, -1));
    // Each surviving record still holds the size it was created with, i, proving its POSITION was
    // never reassigned.
    for (int i = 1; i < 20; i += 2)
        EXPECT_EQ(list.GetAt(kept[i]).size, i);
    // 20 added, 10 removed, 10 inserted and 1 head record give 21.
    EXPECT_EQ(list.GetCount(), 21);
    // Every insert goes directly after kept[1] and pushes the earlier ones back, so the last one,
    // size 109, is its neighbour.
    EXPECT_EQ(list.GetAt(list.Next(kept[1])).size, 109);

    // The local copy changes nothing in the list until SetAt writes it back.
    TItem renamed = list.GetAt(kept[5]);
    renamed.name = QStringLiteral("renamed");
    list.SetAt(kept[5], renamed);
    EXPECT_EQ(list.GetAt(kept[5]), renamed);
}

TEST(CList, RemovingTheOnlyRecordLeavesAFreshList)
{
    CItemList list;
    // Removing the sole record must clear both head and tail; the list must then accept new
    // records, and do so again after RemoveAll.
    list.RemoveAt(list.AddTail(Item("only", ITEM_CATALOG, 0)));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    const POSITION p = list.AddTail(Item("again", ITEM_CATALOG, 0));
    EXPECT_EQ(list.GetHeadPosition(), p);
    EXPECT_EQ(list.GetTailPosition(), p);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(Item("after", ITEM_CATALOG, 0));
    EXPECT_EQ(Names(list), Expect({"after"}));
}

TEST(CList, SpliceMovesAnotherListsRecordsWithTheirPositions)
{
    // The destination also uses small blocks, so spliced nodes mix with nodes from another
    // allocator.
    CItemList list(4);
    const POSITION cat = list.AddTail(Item("C", ITEM_CATALOG, 0));
    const POSITION disk = list.AddTail(Item("D", ITEM_DISK, 1));
    list.AddTail(Item("C2", ITEM_CATALOG, 0));

    std::vector<POSITION> moved;
    {
        CItemList scanned(4);
        for (const char* n : {"f1", "f2", "f3", "f4", "f5"})
            moved.push_back(scanned.AddTail(Item(n, ITEM_FILE, 2)));
        scanned.RemoveAt(moved[4]);  // leaves a free node behind, which must change owner too
        moved.pop_back();
        // Splicing after the disk puts the four files between D and C2 and empties the source
        // list, which must stay usable.
        list.SpliceAfter(disk, scanned);
        EXPECT_TRUE(scanned.IsEmpty());
        scanned.AddTail(Item("still usable", ITEM_FILE, 2));
    }  // the scanned list is gone; the moved nodes live on in `list`
    // 3 records plus 4 spliced ones give 7, and the positions taken from the scanned list still
    // address their records after that list is destroyed.
    EXPECT_EQ(Names(list), Expect({"C", "D", "f1", "f2", "f3", "f4", "C2"}));
    EXPECT_EQ(list.GetCount(), 7);
    EXPECT_EQ(list.GetAt(moved[2]).name, QStringLiteral("f3"));
    list.RemoveAt(moved[0]);
    // The node freed by removing f1 may be reused, but the new record still goes to the tail.
    list.AddTail(Item("reuse", ITEM_FILE, 2));
    EXPECT_EQ(Names(list), Expect({"C", "D", "f2", "f3", "f4", "C2", "reuse"}));

    CItemList tail;
    tail.AddTail(Item("t", ITEM_FILE, 2));
    // As with InsertAfter, a null position appends the spliced records.
    list.SpliceAfter(nullptr, tail);  // none appends
    EXPECT_EQ(list.GetAt(list.GetTailPosition()).name, QStringLiteral("t"));
    CItemList empty;
    list.SpliceAfter(cat, empty);
    // Splicing an empty list adds nothing, so the count is 7 plus the appended "t".
    EXPECT_EQ(list.GetCount(), 8);
}

TEST(ItemList, CatalogRunEndWithNeighbouringCatalogs)
{
    CItemList list;
    const POSITION a = list.AddTail(Item("A", ITEM_CATALOG, 0));
    const POSITION b = list.AddTail(Item("B", ITEM_CATALOG, 0));
    list.AddTail(Item("D", ITEM_DISK, 1));
    const POSITION f = list.AddTail(Item("f", ITEM_FILE, 2));

    // FindCatalogRunEnd gives the last record of the catalog's run, the spot to insert a new disk
    // after, or null when the run reaches the end of the list so the caller appends; with B right
    // behind A, A's run is A alone.
    EXPECT_EQ(FindCatalogRunEnd(list, a), a);        // a catalog follows at once
    EXPECT_EQ(FindCatalogRunEnd(list, b), nullptr);  // the run reaches the end: append
    list.InsertAfter(FindCatalogRunEnd(list, a), Item("DA", ITEM_DISK, 1));
    EXPECT_EQ(Names(list), Expect({"A", "DA", "B", "D", "f"}));
    const POSITION c = list.AddTail(Item("C", ITEM_CATALOG, 0));
    // Once C follows, B's run B, D, f ends at f.
    EXPECT_EQ(FindCatalogRunEnd(list, b), f);
    EXPECT_EQ(FindCatalogRunEnd(list, c), nullptr);
}

TEST(ItemList, RemoveRunTakesFilesAndNestedFoldersOnly)
{
    CItemList list;
    list.AddTail(Item("Cat", ITEM_CATALOG, 0));
    const POSITION disk = list.AddTail(Item("Disk", ITEM_DISK, 1, 60));
    const POSITION folder = list.AddTail(Item("F", ITEM_FOLDER, 2, 30));
    list.AddTail(Item("f1", ITEM_FILE, 3, 10));
    list.AddTail(Item("G", ITEM_FOLDER, 3, 10));
    list.AddTail(Item("g", ITEM_FILE, 4, 10));
    list.AddTail(Item("f2", ITEM_FILE, 3, 10));
    const POSITION after = list.AddTail(Item("after", ITEM_FILE, 2, 30));
    list.AddTail(Item("Cat2", ITEM_CATALOG, 0));

    // RemoveRun removes the record and every following record of greater level, stopping at the
    // first one at its own level or above: F, f1, G, g and f2 are 5, and "after" at level 2 ends
    // the run.
    EXPECT_EQ(RemoveRun(list, folder), 5);
    EXPECT_EQ(Names(list), Expect({"Cat", "Disk", "after", "Cat2"}));
    EXPECT_EQ(list.GetAt(after).name, QStringLiteral("after"));
    EXPECT_EQ(list.GetAt(disk).size, 60);  // ancestors keep their sizes
    // The disk's run is Disk and "after"; Cat2 at level 0 stops it, giving 2.
    EXPECT_EQ(RemoveRun(list, disk), 2);
    EXPECT_EQ(Names(list), Expect({"Cat", "Cat2"}));
    // The last record has nothing after it, so only it is removed.
    EXPECT_EQ(RemoveRun(list, list.GetTailPosition()), 1);
    EXPECT_EQ(Names(list), Expect({"Cat"}));
}

TEST(ItemList, DirectChildrenAndWalkWithContext)
{
    CItemList list;
    const POSITION cat = list.AddTail(Item("Cat", ITEM_CATALOG, 0));
    const POSITION disk = list.AddTail(Item("D1", ITEM_DISK, 1));
    list.AddTail(Item("b", ITEM_FOLDER, 2));
    list.AddTail(Item("deep", ITEM_FILE, 3));
    list.AddTail(Item("z.txt", ITEM_FILE, 2));
    list.AddTail(Item("D2", ITEM_DISK, 1));
    list.AddTail(Item("a", ITEM_FOLDER, 2));
    list.AddTail(Item("Cat2", ITEM_CATALOG, 0));

    std::vector<QString> children;
    // Only records exactly one level below the parent and inside its run are visited, so "deep" at
    // level 3 is skipped and D2 ends D1's run.
    ForEachDirectChild(list, disk, [&](POSITION, const TItem& item) { children.push_back(item.name); });
    EXPECT_EQ(children, Expect({"b", "z.txt"}));
    children.clear();
    ForEachDirectChild(list, cat, [&](POSITION, const TItem& item) { children.push_back(item.name); });
    EXPECT_EQ(children, Expect({"D1", "D2"}));

    std::vector<QString> context;
    // The context holds the nearest catalog and disk records before each record, so "deep" gets
    // Cat/D1 and "a" gets Cat/D2; the level test skips catalogs and disks.
    WalkWithContext(list, [&](POSITION, const TItem& item, const CWalkContext& ctx) {
        if (item.level >= 2)
            context.push_back(ctx.catalog->name + QLatin1Char('/') + ctx.disk->name + QLatin1Char('/') + item.name);
    });
    EXPECT_EQ(context, Expect({"Cat/D1/b", "Cat/D1/deep", "Cat/D1/z.txt", "Cat/D2/a"}));
}
