// The scanner and the totals where resources or numbers run out: descriptors, memory, sizes
// beyond what a catalog file stores; and dates typed in the zone they are shown in.
#include "model/disk_compare.h"
#include "model/duplicates.h"
#include "model/scanner.h"
#include "model/totals.h"
#include "platform/dir_listing.h"
#include "platform/filetime.h"
#include "platform/textformat.h"
#include "tests/support/temp_tree.h"
#ifdef Q_OS_UNIX
#include "tests/support/little_memory.h"
#endif

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX  // for the descriptor-limit case, a POSIX matter
std::vector<std::string> Dump(const CItemList& list)
{
    std::vector<std::string> lines;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        lines.push_back(std::to_string(item.level) + ' ' + item.name.ToString().toStdString() + ' ' +
                        std::to_string(item.size));
    }
    return lines;
}
#endif

// A flat listing of files with the given sizes.
class CSizesLister final : public CDirectoryLister {
public:
    explicit CSizesLister(std::vector<std::int64_t> sizes) : m_sizes(std::move(sizes)) {}
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string&, const CWalkOptions&, std::string*) const override
    {
        return std::make_unique<CWalk>(m_sizes);
    }

private:
    class CWalk final : public CDirectoryWalk {
    public:
        explicit CWalk(const std::vector<std::int64_t>& sizes) : m_sizes(sizes) {}
        bool NextEntry(CDirEntry& entry) override
        {
            if (m_next == m_sizes.size())
                return false;
            m_name = "f" + std::to_string(m_next);
            entry.name = m_name.c_str();
            entry.nameLength = m_name.size();
            entry.isFolder = false;
            entry.size = m_sizes[m_next++];
            entry.time = 0;
            return true;
        }
        bool EnterFolder(const CDirEntry&) override { return false; }
        void LeaveFolder() override {}

    private:
        const std::vector<std::int64_t>& m_sizes;
        std::size_t m_next = 0;
        std::string m_name;
    };
    std::vector<std::int64_t> m_sizes;
};

}  // namespace

// Sizes whose sum passes what a signed 64-bit count holds: every total is held at the largest one,
// never wraps to a negative number, and the catalog's total follows an update the same way.
TEST(Totals, SaturateAtTheLargestStoredSize)
{
    constexpr qint64 k4EiB = qint64(1) << 62;
    const CSizesLister lister({k4EiB, k4EiB, k4EiB, 7});
    CScanHooks hooks;
    hooks.lister = &lister;
    CItemList scanned;
    const ScanResult result = ScanFolder(scanned, QStringLiteral("/x"), 2, true, nullptr, hooks);
    EXPECT_EQ(result.total, kMaxTotalSize);

    const struct {
        qint64 a, b, sum;
    } sums[] = {{1, 2, 3}, {kMaxTotalSize, 1, kMaxTotalSize}, {k4EiB, k4EiB, kMaxTotalSize}, {-5, 3, 3}, {0, 0, 0}};
    for (const auto& c : sums)
        EXPECT_EQ(AddSizes(c.a, c.b), c.sum) << c.a << " + " << c.b;

    CItemList list;
    const POSITION catalog = list.AddTail(TItem{QStringLiteral("C"), ITEM_CATALOG, 0, k4EiB + 10, 0});
    const POSITION disk = list.AddTail(TItem{QStringLiteral("D"), ITEM_DISK, 1, 10, 0});
    list.AddTail(TItem{QStringLiteral("old"), ITEM_FILE, 2, 10, 0});
    ReplaceDiskRun(list, catalog, disk, scanned, result.total);
    EXPECT_EQ(list.GetAt(catalog).size, kMaxTotalSize);
    EXPECT_EQ(list.GetAt(disk).size, kMaxTotalSize);

    // Duplicates of huge files: the bytes wasted are held too, never negative.
    CItemList copies;
    copies.AddTail(TItem{QStringLiteral("C"), ITEM_CATALOG, 0, 0, 0});
    copies.AddTail(TItem{QStringLiteral("D"), ITEM_DISK, 1, 0, 0});
    for (int i = 0; i < 4; ++i)
        copies.AddTail(TItem{QStringLiteral("big.img"), ITEM_FILE, 2, kMaxTotalSize, 0});
    copies.AddTail(TItem{QStringLiteral("other.img"), ITEM_FILE, 2, kMaxTotalSize - 1, 0});
    copies.AddTail(TItem{QStringLiteral("other.img"), ITEM_FILE, 2, kMaxTotalSize - 1, 0});
    const std::vector<TDuplicateGroup> groups = FindDuplicates(copies, TDuplicateQuery{});
    ASSERT_EQ(groups.size(), 2u);
    for (const TDuplicateGroup& group : groups)
        EXPECT_GE(group.nWasted, 0);
    EXPECT_EQ(FormatDuplicateSummary(groups),
              QStringLiteral("2 groups, %1 bytes wasted").arg(kMaxTotalSize));
}

#ifdef Q_OS_UNIX
// A tree deeper than the descriptors a process may hold, with a folder beside every level:
// at the fewest descriptors a walk can do with (a folder and its parent), both thread counts
// record every entry; with fewer, the scan says why instead of leaving folders empty. With
// descriptors short under a large limit, the look-ahead is given up first.
TEST(ScanFolder, RecordsEverythingWithFewDescriptors)
{
    CTempTree tree;
    QByteArray path;
    for (int level = 0; level < 45; ++level) {
        for (int k = 0; k < 20; ++k)
            ASSERT_TRUE(tree.AddFile(path + "f" + QByteArray::number(k), k));
        ASSERT_TRUE(tree.AddFile(path + "side/x" + QByteArray::number(level), 1));
        path += "d" + QByteArray::number(level) + "/";
    }
    CItemList reference;
    ASSERT_EQ(ScanFolder(reference, tree.Path(), 2, true, nullptr).errors, 0);
    ASSERT_EQ(reference.GetCount(), 45 * 22 + 44);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto scanWithLimit = [&](rlim_t extra, int threads, bool fillUp) {
        // A small limit (no look-ahead below 128), or a large one nearly used up: either way every
        // descriptor but `extra` is taken, the free ones at the top, as a busy process has them.
        struct rlimit low = saved;
        low.rlim_cur = fillUp ? 512 : 100;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> filler;
        for (int fd; (fd = ::dup(0)) >= 0;)
            filler.push_back(fd);
        for (rlim_t k = 0; k < extra && !filler.empty(); ++k) {
            ::close(filler.back());
            filler.pop_back();
        }
        CItemList list;
        ScanResult result;
        CScanHooks hooks;
        hooks.threads = threads;
        std::thread worker([&] { result = ScanFolder(list, tree.Path(), 2, true, nullptr, hooks); });
        worker.join();
        for (const int fd : filler)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
        return std::make_pair(result, Dump(list));
    };
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        for (const bool fillUp : {false, true}) {
            const auto [result, records] = scanWithLimit(2, threads, fillUp);
            EXPECT_EQ(result.errors, 0) << fillUp;
            EXPECT_EQ(records, Dump(reference)) << fillUp;
        }
        const auto [result, records] = scanWithLimit(1, threads, false);
        EXPECT_GT(result.errors, 0);
        EXPECT_EQ(result.error, EMFILE);
        EXPECT_TRUE(ScanErrorsText(result).endsWith(QStringLiteral("could not be read (Too many open files)")))
            << ScanErrorsText(result).toStdString();
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory running out in the middle of a scan: the scan returns, counts the error as ENOMEM and
// reports it without allocating where there is nothing to allocate; nothing aborts.
TEST(ScanFolder, OutOfMemoryIsCountedNotFatal)
{
    CTempTree tree;
    for (int folder = 0; folder < 20; ++folder) {
        for (int k = 0; k < 500; ++k)
            ASSERT_TRUE(tree.AddFile("folder" + QByteArray::number(folder) + "/a rather long file name number " +
                                     QByteArray::number(k) + ".dat"));
    }
    for (const int threads : {1, 2}) {
        const int status = RunWithLittleMemory(64u << 10, [&] {
            CItemList list;
            int reports = 0;
            CScanHooks hooks;
            hooks.threads = threads;
            hooks.onError = [&reports] { ++reports; };
            const ScanResult result = ScanFolder(list, tree.Path(), 2, true, nullptr, hooks);
            if (result.errors == 0)
                return 10;
            if (result.error != ENOMEM)
                return 11;
            return reports > 0 ? 0 : 12;
        });
        EXPECT_NE(status, -1) << "the scan aborted";
        EXPECT_EQ(status, 0) << threads;
    }
}
#endif

// Dates typed for a search are wall-clock times of the zone the dates are shown in, whatever
// that zone is, on the days the clocks change too.
TEST(LocalTime, TypedDatesAreReadInTheShownZone)
{
    const QByteArray savedTz = qgetenv("TZ");
    const struct {
        const char* zone;
        CCalendarTime wall;
        qint64 unixSeconds;  // the moment
    } cases[] = {
        {"UTC", {2024, 1, 15, 0, 0, 0}, 1705276800},
        {"Asia/Tokyo", {2024, 1, 15, 0, 0, 0}, 1705276800 - 9 * 3600},
        {"America/Los_Angeles", {2024, 1, 15, 0, 0, 0}, 1705276800 + 8 * 3600},
        {"America/Los_Angeles", {2024, 7, 1, 12, 0, 0}, 1719860400},  // summer: UTC-7
        // The change days: midnight before it, and times beside the skipped and the repeated hour.
        {"America/Los_Angeles", {2024, 3, 10, 0, 0, 0}, 1710057600},
        {"America/Los_Angeles", {2024, 3, 10, 3, 0, 0}, 1710064800},
        {"America/Los_Angeles", {2024, 3, 10, 2, 30, 0}, 1710064800 + 1800},  // skipped: as 03:30
        {"America/Los_Angeles", {2024, 11, 3, 1, 30, 0}, 1730622600},         // twice: the first
        {"America/Los_Angeles", {2024, 11, 4, 0, 0, 0}, 1730707200},
    };
    for (const auto& c : cases) {
        qputenv("TZ", c.zone);
        tzset();
        const qint64 fileTime = LocalCalendarToFileTime(c.wall);
        EXPECT_EQ(fileTime, FileTimeFromUnix(c.unixSeconds, 0)) << c.zone << ' ' << c.wall.month << '-' << c.wall.day
                                                                << ' ' << c.wall.hour << ':' << c.wall.minute;
        // Shown again as it was typed (a skipped time excepted).
        if (c.wall.hour != 2) {
            EXPECT_EQ(FormatFileTimeLocal(fileTime).toStdString(),
                      QStringLiteral("%1-%2-%3 %4:%5:00")
                          .arg(c.wall.year)
                          .arg(c.wall.month, 2, 10, QLatin1Char('0'))
                          .arg(c.wall.day, 2, 10, QLatin1Char('0'))
                          .arg(c.wall.hour, 2, 10, QLatin1Char('0'))
                          .arg(c.wall.minute, 2, 10, QLatin1Char('0'))
                          .toStdString());
        }
    }
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
}
#endif
