/*
 * Checks that killing a catalog index build partway through never leaves a half-written index. The
 * test indexes a small catalog, then rewrites it much larger so that the first index goes stale.
 * For each kill point it forks a child that rebuilds the index and writes to a pipe once progress
 * reaches that point. The parent then kills the child, checks the index state and searches the
 * catalog. A final uninterrupted build must succeed and leave no temporary file.
 */
#include "index/catalog_index.h"

#include "model/catalog_file.h"
#include "tests/support/search_cases.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes one catalog item, one disk item and `files` file items named stem plus their number, so
// the file holds files + 2 records.
void WriteCatalog(const QString& path, const QString& stem, int files)
{
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Cat"), ITEM_CATALOG, 0, 0, 0});
    list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    for (int i = 0; i < files; ++i)
        list.AddTail(TItem{stem + QString::number(i), ITEM_FILE, 2, i, 0});
    QString error;
    ASSERT_TRUE(WriteCatalogFile(list, path, &error)) << error.toStdString();
}

}  // namespace

// A build killed at any point leaves the old index (stale here, so unused) or none, never a half
// index; the next build takes the lock and succeeds.
TEST(CatalogIndexKill, KillDuringBuildLeavesTheOldIndexOrNone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.xml"));
    WriteCatalog(file, QStringLiteral("old"), 1000);
    TIndexBuildResult result;
    ASSERT_TRUE(BuildCatalogIndex(file, &result)) << result.error.toStdString();
    // 200000 files make the rebuild long enough to reach each kill point mid-build, and they leave
    // the first index stale.
    WriteCatalog(file, QStringLiteral("new"), 200000);

    for (const double killAt : {0.2, 0.6, 0.94}) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            bool told = false;
            TIndexBuildResult childResult;
            BuildCatalogIndex(file, &childResult, [&](double fraction) {
                // `told` limits the signal to one byte; after it the child pauses inside the
                // callback until it is killed.
                if (!told && fraction >= killAt) {
                    told = true;
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::pause();  // killed here
                }
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        // If the child's build ends first, the child exits and closes the write end, so read
        // returns 0 and this fails.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the build finished before " << killAt;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        QString reason;
        EXPECT_EQ(CheckCatalogIndex(file, &reason), EIndexState::Stale) << killAt << reason.toStdString();
        QString error;
        std::vector<QString> hits;
        ASSERT_TRUE(SearchCatalogFiles({file}, searchcases::Query("new19999"), {}, [&](TLibraryHit&& hit) {
            hits.push_back(hit.hit.name);
            return true;
        }, {}, nullptr, &error));
        // 11 names contain new19999: new19999 itself and new199990 through new199999.
        EXPECT_EQ(hits.size(), 11u);
    }
    ASSERT_TRUE(BuildCatalogIndex(file, &result)) << result.error.toStdString();
    EXPECT_EQ(CheckCatalogIndex(file), EIndexState::Fresh);
    // 200000 files plus the catalog and disk items.
    EXPECT_EQ(result.records, 200002);
    EXPECT_FALSE(QFileInfo::exists(IndexPathFor(file) + QStringLiteral(".tmp")));
}
