// A rebuilt index takes the place of the old one although a search is still reading the old one
// (Windows refuses to replace a file held open without delete sharing, as SQLite holds it).

#include "index/catalog_index.h"

#include "model/catalog_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

void WriteCatalog(const QString& path, const QString& file)
{
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Catalog"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{file, ITEM_FILE, 2, 10, 0});
    ASSERT_TRUE(WriteCatalogFile(list, path));
}

}  // namespace

TEST(IndexReplace, ARebuildWaitsForTheSearchStillReadingTheOldIndex)
{
    QTemporaryDir dir;
    const QString catalog = dir.filePath(QStringLiteral("music.xml"));
    WriteCatalog(catalog, QStringLiteral("old.flac"));
    TIndexBuildResult first;
    ASSERT_TRUE(BuildCatalogIndex(catalog, &first)) << first.error.toStdString();

    EIndexState state = EIndexState::Missing;
    std::unique_ptr<CRecordSource> reader = OpenFreshIndex(catalog, &state);
    ASSERT_NE(reader, nullptr);
    WriteCatalog(catalog, QStringLiteral("a longer new name.flac"));
    ASSERT_EQ(CheckCatalogIndex(catalog), EIndexState::Stale);

    // The search ends a little after the rebuild began.
    std::thread search([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.reset();
    });
    TIndexBuildResult rebuilt;
    const bool ok = BuildCatalogIndex(catalog, &rebuilt);
    search.join();
    EXPECT_TRUE(ok) << rebuilt.error.toStdString();
    EXPECT_EQ(CheckCatalogIndex(catalog), EIndexState::Fresh);
}
