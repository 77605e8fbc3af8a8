/*
 * Tests comparing a disk stored in a catalog with a fresh scan of the same folder, and replacing
 * the disk's records with that scan. The fixture builds a real temporary tree with fixed times,
 * adds it to a catalog, and can change it in each way a medium can change. CompareDisk pairs
 * entries by name and yields differences that FormatDifference and FormatComparisonSummary print.
 * ReplaceDiskRun moves scanned records into the catalog and corrects the disk and catalog sizes,
 * and FindDiskByName locates a disk by catalog and disk names.
 */
#include "model/disk_compare.h"

#include "model/catalog_file.h"
#include "model/scanner.h"
#include "platform/filetime.h"
#include "platform/textformat.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

constexpr qint64 kT0 = 1600000000;  // 2020-09-13 12:26:40 UTC
constexpr qint64 kT1 = 1700000000;  // 2023-11-14 22:13:20 UTC

// Expected lines use the same formatting as the report, so they hold whatever format
// FormatFileTime produces.
QString Time(qint64 unixSeconds)
{
    return FormatFileTime(FileTimeFromUnix(unixSeconds, 0));
}

QStringList Lines(const TDiskComparison& comparison)
{
    // One line per difference, kept in the order of the report.
    QStringList lines;
    for (const TDiskDifference& difference : comparison.differences)
        lines << FormatDifference(difference);
    return lines;
}

// A catalog "C" holding the disk "D" scanned from `path`, as an add makes it.
POSITION AddScannedDisk(CItemList& list, const QString& path, POSITION& catalog)
{
    catalog = list.AddTail(NewCatalogItem(QStringLiteral("C")));
    const POSITION disk = list.AddTail(NewDiskItem(QStringLiteral("D")));
    // Entries are scanned at level 2 under the disk, and the returned total is written into the
    // disk and added to the catalog, whose sizes hold the sum of their contents.
    const qint64 total = ScanFolder(list, path, 2, true, disk).total;
    TItem diskRecord = list.GetAt(disk);
    diskRecord.size = total;
    list.SetAt(disk, diskRecord);
    TItem catalogRecord = list.GetAt(catalog);
    catalogRecord.size += total;
    list.SetAt(catalog, catalogRecord);
    return disk;
}

class DiskCompare : public ::testing::Test {
protected:
    // The clock is fixed for the whole test and released in TearDown.
    void SetUp() override
    {
        SetFixedNow(1500000000);
        ASSERT_TRUE(tree.IsValid());
        for (const auto& [name, size] : {std::pair<QByteArray, qint64>{"keep.txt", 10}, {"grow.bin", 20},
                                         {"touch.txt", 30}, {"gone.txt", 40}, {"swap", 50}, {"old/o1.txt", 1},
                                         {"old/o2.txt", 2}, {"docs/d.txt", 3}}) {
            ASSERT_TRUE(tree.AddFile(name, size));
            ASSERT_TRUE(tree.SetTime(name, kT0));
        }
        // Folder times are set after their files are created, because creating a file inside a
        // folder updates the folder's time.
        ASSERT_TRUE(tree.SetTime("old", kT0));
        ASSERT_TRUE(tree.SetTime("docs", kT0));
        // The stored disk holds 10 entries: 8 files plus the folders old and docs.
        disk = AddScannedDisk(list, tree.Path(), catalog);
    }
    void TearDown() override { ClearFixedNow(); }

    // Changes the tree in every way a medium can change.
    void ChangeTree()
    {
        QDir root(tree.Path());
        ASSERT_TRUE(tree.AddFile("docs/added.txt", 4));  // added, and its folder written
        ASSERT_TRUE(tree.SetTime("docs/added.txt", kT0));
        // The folder time goes to kT1 only after the new file is in it, so docs shows up as a time
        // change.
        ASSERT_TRUE(tree.SetTime("docs", kT1));
        ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("gone.txt"))));
        ASSERT_TRUE(QFile::resize(root.filePath(QStringLiteral("grow.bin")), 25));
        // The time is reset after resizing so that only the size differs.
        ASSERT_TRUE(tree.SetTime("grow.bin", kT0));
        ASSERT_TRUE(tree.SetTime("touch.txt", kT1));
        ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("swap"))));  // a file became a folder
        ASSERT_TRUE(tree.AddFile("swap/inner.txt", 5));
        ASSERT_TRUE(tree.SetTime("swap/inner.txt", kT0));
        ASSERT_TRUE(tree.SetTime("swap", kT0));
        // A renamed folder has no pairing by name, so it shows up as one removal and one addition,
        // without lines for its contents.
        ASSERT_TRUE(root.rename(QStringLiteral("old"), QStringLiteral("new")));
    }

    CTempTree tree;
    CItemList list;
    POSITION catalog = nullptr;
    POSITION disk = nullptr;
};

TEST_F(DiskCompare, UnchangedTreeMatches)
{
    CItemList scanned;
    // A null parent scans into a separate list at the same level the add used, so records pair by
    // level and name.
    ScanFolder(scanned, tree.Path(), 2, true, nullptr);
    const TDiskComparison comparison = CompareDisk(list, disk, scanned);
    EXPECT_TRUE(comparison.Matches());
    EXPECT_EQ(comparison.nUnchanged, 10);
    EXPECT_EQ(FormatComparisonSummary(comparison), QStringLiteral("0 added, 0 removed, 0 changed"));
}

TEST_F(DiskCompare, ReportsEachKindOfChangeInCatalogOrder)
{
    ChangeTree();
    CItemList scanned;
    ScanFolder(scanned, tree.Path(), 2, true, nullptr);
    const TDiskComparison comparison = CompareDisk(list, disk, scanned);
    // The removed and changed entries keep their catalog order, docs/added.txt follows its folder,
    // and the new folder comes after all the catalog's entries; swap is reported once as a kind
    // change, with no line for inner.txt.
    EXPECT_EQ(Lines(comparison), (QStringList{
                                     QStringLiteral("~ docs/ (time %1 -> %2)").arg(Time(kT0), Time(kT1)),
                                     QStringLiteral("+ docs/added.txt"),
                                     QStringLiteral("- gone.txt"),
                                     QStringLiteral("~ grow.bin (size 20 -> 25)"),
                                     QStringLiteral("- old/"),
                                     QStringLiteral("~ swap/ (kind file -> folder)"),
                                     QStringLiteral("~ touch.txt (time %1 -> %2)").arg(Time(kT0), Time(kT1)),
                                     QStringLiteral("+ new/"),
                                 }));
    // Added are docs/added.txt and new/, removed are gone.txt and old/, and changed are docs,
    // grow.bin, swap and touch.txt.
    EXPECT_EQ(FormatComparisonSummary(comparison), QStringLiteral("2 added, 2 removed, 4 changed"));
    EXPECT_EQ(comparison.nUnchanged, 2);  // docs/d.txt, keep.txt
    EXPECT_FALSE(comparison.Matches());
}

// After the update the catalog file is byte for byte what adding the changed tree as a new disk
// of the same name and time gives.
TEST_F(DiskCompare, UpdateThenSaveEqualsFreshAdd)
{
    ChangeTree();
    CItemList scanned;
    const qint64 total = ScanFolder(scanned, tree.Path(), 2, true, nullptr).total;
    // The scanned records are moved, not copied, which leaves the scan list empty; the disk record
    // keeps its name.
    ReplaceDiskRun(list, catalog, disk, scanned, total);
    EXPECT_EQ(scanned.GetCount(), 0);
    EXPECT_EQ(list.GetAt(disk).name, QStringLiteral("D"));

    CItemList fresh;
    POSITION freshCatalog = nullptr;
    AddScannedDisk(fresh, tree.Path(), freshCatalog);
    EXPECT_EQ(FormatCatalogFile(list), FormatCatalogFile(fresh));
    // The files now on the medium are keep 10, grow 25, touch 30, swap/inner 5, new/o1 1, new/o2
    // 2, docs/d 3 and docs/added 4; gone.txt no longer counts.
    EXPECT_EQ(list.GetAt(disk).size, 10 + 25 + 30 + 5 + 1 + 2 + 3 + 4);
}

// The sizes of the other disks of the catalog stay in its total, and records after the disk's run
// keep their places.
TEST(DiskUpdate, KeepsNeighboursAndCorrectsCatalogTotal)
{
    CItemList list;
    const POSITION catalog = list.AddTail(TItem{QStringLiteral("C"), ITEM_CATALOG, 0, 150, 1});
    const POSITION disk = list.AddTail(TItem{QStringLiteral("D1"), ITEM_DISK, 1, 100, 2});
    list.AddTail(TItem{QStringLiteral("f"), ITEM_FILE, 2, 100, 3});
    const POSITION other = list.AddTail(TItem{QStringLiteral("D2"), ITEM_DISK, 1, 50, 4});
    list.AddTail(TItem{QStringLiteral("g"), ITEM_FILE, 2, 50, 5});

    CItemList scanned;
    scanned.AddTail(TItem{QStringLiteral("h"), ITEM_FILE, 2, 70, 6});
    scanned.AddTail(TItem{QStringLiteral("i"), ITEM_FOLDER, 2, 0, 7});
    // The catalog total 150 is D1's 100 plus D2's 50; replacing D1 with 70 gives 150 - 100 + 70 =
    // 120.
    ReplaceDiskRun(list, catalog, disk, scanned, 70);

    QStringList names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names << list.GetNext(pos).name;
    EXPECT_EQ(names, QStringList({"C", "D1", "h", "i", "D2", "g"}));
    EXPECT_EQ(list.GetAt(catalog).size, 120);
    EXPECT_EQ(list.GetAt(disk).size, 70);
    // The disk keeps its stored time; only its run and size change.
    EXPECT_EQ(list.GetAt(disk).time, 2);
    // D1, h and i come before D2, so D2 keeps its own POSITION.
    EXPECT_EQ(list.Next(list.Next(list.Next(disk))), other);
}

TEST(DiskUpdate, FindsDiskByName)
{
    CItemList list;
    const POSITION a = list.AddTail(TItem{QStringLiteral("A"), ITEM_CATALOG, 0, 0, 0});
    const POSITION a1 = list.AddTail(TItem{QStringLiteral("Disk 1"), ITEM_DISK, 1, 0, 0});
    // A folder with a disk's name must not count as a match.
    list.AddTail(TItem{QStringLiteral("Disk 2"), ITEM_FOLDER, 2, 0, 0});  // a folder is no disk
    const POSITION b = list.AddTail(TItem{QStringLiteral("B"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk 1"), ITEM_DISK, 1, 0, 0});
    const POSITION b2 = list.AddTail(TItem{QStringLiteral("Disk 2"), ITEM_DISK, 1, 0, 0});

    struct {
        const char* catalogName;
        const char* diskName;
        int found;
        POSITION catalog;
        POSITION disk;
    } cases[] = {
        {"", "Disk 2", 1, b, b2},
        {"", "Disk 1", 2, nullptr, nullptr},
        {"A", "Disk 1", 1, a, a1},
        {"A", "Disk 2", 0, nullptr, nullptr},
        {"Z", "Disk 1", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Both positions start out non-null so the test shows they are overwritten on every
        // outcome, including no match.
        POSITION catalog = a;
        POSITION disk = a;
        EXPECT_EQ(FindDiskByName(list, QString::fromUtf8(c.catalogName), QString::fromUtf8(c.diskName), catalog, disk),
                  c.found)
            << c.catalogName << "/" << c.diskName;
        EXPECT_EQ(catalog, c.catalog);
        EXPECT_EQ(disk, c.disk);
    }
}

// Entries listed in another order (a catalog made on another system) still pair by name, and
// two entries of one name pair in order.
TEST(DiskCompareOrder, PairsByNameWhateverTheOrder)
{
    // The stored order b, a, a differs from the scanned order a, b; the first stored "a" (size 1)
    // pairs with the scanned one, and the second, of size 2, is left over as the single removal.
    CItemList list;
    list.AddTail(TItem{QStringLiteral("C"), ITEM_CATALOG, 0, 0, 0});
    const POSITION disk = list.AddTail(TItem{QStringLiteral("D"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QStringLiteral("b"), ITEM_FILE, 2, 1, 0});
    list.AddTail(TItem{QStringLiteral("a"), ITEM_FILE, 2, 1, 0});
    list.AddTail(TItem{QStringLiteral("a"), ITEM_FILE, 2, 2, 0});
    CItemList scanned;
    scanned.AddTail(TItem{QStringLiteral("a"), ITEM_FILE, 2, 1, 0});
    scanned.AddTail(TItem{QStringLiteral("b"), ITEM_FILE, 2, 1, 0});
    const TDiskComparison comparison = CompareDisk(list, disk, scanned);
    EXPECT_EQ(Lines(comparison), QStringList{QStringLiteral("- a")});
    EXPECT_EQ(comparison.nUnchanged, 2);
}

}  // namespace
