#include "model/scanner.h"

#include "platform/dir_listing.h"
#include "platform/filetime.h"
#include "tests/support/pausing_lister.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// One line per record: level, kind, name and size, in list order.
std::vector<std::string> Dump(const CItemList& list)
{
    static const char* const kKinds[] = {"file", "folder", "catalog", "disk"};
    std::vector<std::string> lines;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const TItem& item = list.GetNext(pos);
        lines.push_back(std::to_string(item.level) + ' ' + kKinds[item.kind] + ' ' + item.name.ToString().toStdString() +
                        ' ' + std::to_string(item.size));
    }
    return lines;
}

POSITION FindByName(const CItemList& list, const QString& name)
{
    for (POSITION pos = list.GetHeadPosition(); pos; pos = list.Next(pos)) {
        if (list.GetAt(pos).name == name)
            return pos;
    }
    return nullptr;
}

// An in-memory tree behind the listing seam, with failures placed where a test wants them.
struct CFakeNode {
    std::string name;
    bool folder = false;
    qint64 size = 0;
    std::vector<CFakeNode> children;
    bool unlistable = false;  // EnterFolder fails
    bool throwOnEnter = false;
    int throwAtEntry = -1;     // NextEntry throws std::bad_alloc instead of handing out this entry
    int sleepMicroseconds = 0;  // per entry handed out
    std::atomic_bool* raiseWhenListed = nullptr;  // set when NextEntry hands this node out
};

CFakeNode File(std::string name, qint64 size)
{
    CFakeNode node;
    node.name = std::move(name);
    node.size = size;
    return node;
}

CFakeNode Folder(std::string name, std::vector<CFakeNode> children)
{
    CFakeNode node;
    node.name = std::move(name);
    node.folder = true;
    node.children = std::move(children);
    return node;
}

class CFakeWalk final : public CDirectoryWalk {
public:
    explicit CFakeWalk(const CFakeNode& root) { m_stack.push_back({&root, 0}); }

    bool NextEntry(CDirEntry& entry) override
    {
        if (std::exchange(m_bThrowFirst, false))  // a branch entering its root ran out of memory
            throw std::bad_alloc();
        auto& [node, cursor] = m_stack.back();
        if (cursor >= node->children.size())
            return false;
        if (static_cast<int>(cursor) == node->throwAtEntry)
            throw std::bad_alloc();
        // Slept in whole milliseconds: a shorter sleep returns at once on Windows.
        m_nSleepOwed += node->sleepMicroseconds;
        if (m_nSleepOwed >= 1000) {
            std::this_thread::sleep_for(std::chrono::microseconds(m_nSleepOwed));
            m_nSleepOwed = 0;
        }
        const CFakeNode& child = node->children[cursor++];
        entry.name = child.name.c_str();
        entry.nameLength = child.name.size();
        entry.isFolder = child.folder;
        entry.size = child.size;
        entry.time = 1000;
        const auto branch = m_branches.find(&child);
        entry.branch = branch != m_branches.end() ? branch->second : 0;
        if (child.raiseWhenListed)
            *child.raiseWhenListed = true;
        return true;
    }

    bool EnterFolder(const CDirEntry&) override
    {
        const auto& [node, cursor] = m_stack.back();
        const CFakeNode& child = node->children[cursor - 1];
        if (child.throwOnEnter)
            throw std::bad_alloc();
        if (child.unlistable)
            return false;
        m_stack.push_back({&child, 0});
        return true;
    }

    void LeaveFolder() override { m_stack.pop_back(); }

    // As the platform's: the last folder not handed out yet of the outermost folder with one.
    std::unique_ptr<CDirectoryWalk> Branch(std::uint32_t id) override
    {
        for (const auto& [node, cursor] : m_stack) {
            for (std::size_t i = node->children.size(); i-- > cursor;) {
                const CFakeNode& child = node->children[i];
                if (!child.folder || child.unlistable || m_branches.count(&child))
                    continue;
                m_branches[&child] = id;
                auto walk = std::make_unique<CFakeWalk>(child);
                walk->m_bThrowFirst = child.throwOnEnter;
                return walk;
            }
        }
        return nullptr;
    }

private:
    std::vector<std::pair<const CFakeNode*, std::size_t>> m_stack;
    std::map<const CFakeNode*, std::uint32_t> m_branches;
    bool m_bThrowFirst = false;
    int m_nSleepOwed = 0;  // microseconds
};

class CFakeLister final : public CDirectoryLister {
public:
    explicit CFakeLister(CFakeNode root) : m_root(std::move(root)) {}

    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions&, std::string*) const override
    {
        m_paths.push_back(path);
        if (m_root.unlistable)
            return nullptr;
        return std::make_unique<CFakeWalk>(m_root);
    }

    CFakeNode m_root;
    mutable std::vector<std::string> m_paths;  // every path a walk was started at
};

}  // namespace

// The run of a real tree: sorted entries, pre-order, folder totals, dot-names and empty folders.
TEST(ScanFolder, RecordsTheTreeInPreOrderWithTotals)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("b.txt", 10));
    ASSERT_TRUE(tree.AddFile("A.txt", 1));
#ifndef Q_OS_WIN  // Windows names ignore case: "a.txt" would be "A.txt" again
    ASSERT_TRUE(tree.AddFile("a.txt", 2));
#endif
    ASSERT_TRUE(tree.AddFile("Sub/inner/deeper.bin", 20));
    ASSERT_TRUE(tree.AddFile("Sub/x.bin", 5));
    ASSERT_TRUE(tree.AddFolder("Sub/empty"));
    ASSERT_TRUE(tree.AddFile(".profile", 100));
    ASSERT_TRUE(tree.AddFile(".git/config", 100));
    ASSERT_TRUE(tree.AddFile("Sub/.hidden", 100));
    ASSERT_TRUE(tree.AddFolder("onlydots/.git"));
    ASSERT_TRUE(tree.AddFile("onlydots/.profile", 7));

    CItemList list;
    const ScanResult result = ScanFolder(list, tree.Path(), 2, true, nullptr);

    std::vector<std::string> expected = {
        "2 file A.txt 1",       "2 file a.txt 2",         "2 file b.txt 10",
        "2 folder onlydots 0",  "2 folder Sub 25",        "3 folder empty 0",
        "3 folder inner 20",    "4 file deeper.bin 20",   "3 file x.bin 5",
    };
#ifdef Q_OS_WIN
    expected.erase(expected.begin() + 1);
#endif
    EXPECT_EQ(Dump(list), expected);
    EXPECT_EQ(result.total, expected.size() == 9 ? 38 : 36);
    EXPECT_EQ(result.last, list.GetTailPosition());
}

#ifdef Q_OS_UNIX  // symbolic links and descriptor limits are POSIX matters
TEST(ScanFolder, TimesSizesAndSymbolicLinks)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("big/huge.bin", 5368709120LL));  // sparse 5 GiB
    ASSERT_TRUE(tree.AddFile("dated.txt", 3));
    ASSERT_TRUE(tree.SetTime("dated.txt", 1700000000, 123456789));
    ASSERT_TRUE(tree.SetTime("big", 1600000000, 0));
    ASSERT_TRUE(tree.AddSymlink("loop", "loop"));      // points at itself
    ASSERT_TRUE(tree.AddSymlink("parent", ".."));      // a folder loop if it were followed
    ASSERT_TRUE(tree.AddSymlink("toBig", "big"));
    ASSERT_TRUE(tree.SetTime("toBig", 1500000000, 500));

    CItemList list;
    const ScanResult result = ScanFolder(list, tree.Path(), 2, true, nullptr);

    // Links are files of their own length, never followed.
    const std::vector<std::string> expected = {
        "2 folder big 5368709120", "3 file huge.bin 5368709120", "2 file dated.txt 3",
        "2 file loop 4",           "2 file parent 2",            "2 file toBig 3",
    };
    EXPECT_EQ(Dump(list), expected);
    EXPECT_EQ(result.total, 5368709120LL + 3 + 4 + 2 + 3);
    EXPECT_EQ(list.GetAt(FindByName(list, QStringLiteral("dated.txt"))).time, 133444736001234567LL);
    EXPECT_EQ(list.GetAt(FindByName(list, QStringLiteral("big"))).time, FileTimeFromUnix(1600000000, 0));
    EXPECT_EQ(list.GetAt(FindByName(list, QStringLiteral("toBig"))).time, FileTimeFromUnix(1500000000, 500));
}
#endif

TEST(ScanFolder, DecodesNamesAsUtf8)
{
    struct Case {
        QByteArray bytes;
        QString name;
    };
    const Case cases[] = {
        {"Gr\xc3\xbc\xc3\x9f" "e.txt", QString::fromUtf8("Grüße.txt")},
        {"\xe6\x97\xa5\xe6\x9c\xac", QString::fromUtf8("日本")},
        {"smile \xf0\x9f\x98\x80", QString::fromUtf8("smile 😀")},           // outside the BMP
        {"e\xcc\x81", QString::fromUtf8("e\xcc\x81")},                      // decomposed, kept as is
        {"bad\xff", QStringLiteral("bad") + QChar(QChar::ReplacementCharacter)},  // not UTF-8
        {"\xef\xbb\xbf" "bom", QChar(0xFEFF) + QStringLiteral("bom")},          // a leading U+FEFF stays
#ifndef Q_OS_WIN  // a backslash separates names on Windows
        {"back\\", QStringLiteral("back\\")},
#endif
    };
    CTempTree tree;
    for (const Case& c : cases)
        ASSERT_TRUE(tree.AddFile("folder/" + c.bytes, 1));

    CItemList list;
    EXPECT_EQ(ScanFolder(list, tree.Path(), 2, true, nullptr).total, qint64(std::size(cases)));
    for (const Case& c : cases)
        EXPECT_NE(FindByName(list, c.name), nullptr) << c.bytes.toHex().constData();
    EXPECT_EQ(list.GetCount(), int(std::size(cases)) + 1);
}

TEST(ScanFolder, InsertsAfterTheGivenRecord)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("f", 4));
    ASSERT_TRUE(tree.AddFile("g/h", 6));
    ASSERT_TRUE(tree.AddFolder("empty"));

    // In the middle of a list: the run goes right after the disk, before what followed it.
    CItemList list;
    list.AddTail(TItem{QStringLiteral("Cat"), ITEM_CATALOG, 0, 0, 0});
    const POSITION disk = list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
    list.AddTail(TItem{QStringLiteral("Other"), ITEM_CATALOG, 0, 0, 0});
    ScanResult result = ScanFolder(list, tree.Path(), 2, true, disk);
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"0 catalog Cat 0", "1 disk Disk 0", "2 folder empty 0",
                                                    "2 file f 4", "2 folder g 6", "3 file h 6",
                                                    "0 catalog Other 0"}));
    EXPECT_EQ(result.total, 10);
    EXPECT_EQ(list.GetAt(result.last).name, QStringLiteral("h"));

    // With none: appended at the end, in the same order.
    result = ScanFolder(list, tree.Path() + QStringLiteral("/g"), 5, true, nullptr);
    EXPECT_EQ(Dump(list).back(), "5 file h 6");
    EXPECT_EQ(result.last, list.GetTailPosition());

    // An empty folder inserts nothing: the insertion point comes back unchanged.
    result = ScanFolder(list, tree.PathOf("empty"), 2, true, disk);
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(result.last, disk);
    EXPECT_EQ(list.GetCount(), 8);
}

TEST(ScanFolder, WithoutRecursionRecordsOnlyFiles)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a", 1));
    ASSERT_TRUE(tree.AddFile("sub/b", 50));
    ASSERT_TRUE(tree.AddFile("z", 2));

    CItemList list;
    const ScanResult result = ScanFolder(list, tree.Path(), 2, false, nullptr);
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"2 file a 1", "2 file z 2"}));
    EXPECT_EQ(result.total, 3);
}

TEST(ScanFolder, AFolderThatCannotBeListedRecordsNothing)
{
    CTempTree tree;
    for (const QString& path : {tree.PathOf("missing"), QString(), QStringLiteral("\\")}) {
        CItemList list;
        const POSITION before = list.AddTail(TItem{QStringLiteral("Disk"), ITEM_DISK, 1, 0, 0});
        const ScanResult result = ScanFolder(list, path, 2, true, before);
        EXPECT_EQ(result.total, 0);
        EXPECT_EQ(result.last, before);
        EXPECT_EQ(list.GetCount(), 1) << path.toStdString();
        EXPECT_TRUE(result.unreadable);
#ifdef Q_OS_WIN  // the system's text, in the system's language
        EXPECT_FALSE(result.reason.isEmpty());
#else
        EXPECT_EQ(result.reason, QStringLiteral("No such file or directory"));
#endif
    }
    // A file is no folder.
    ASSERT_TRUE(tree.AddFile("file", 1));
    CItemList fileList;
    const ScanResult notFolder = ScanFolder(fileList, tree.PathOf("file"), 2, true, nullptr);
    EXPECT_TRUE(notFolder.unreadable);
#ifdef Q_OS_WIN
    EXPECT_FALSE(notFolder.reason.isEmpty());
#else
    EXPECT_EQ(notFolder.reason, QStringLiteral("Not a directory"));
#endif

    // A sub-folder that cannot be listed keeps its record with size 0; its siblings follow.
    CFakeNode locked = Folder("locked", {File("secret", 100)});
    locked.unlistable = true;
    const CFakeLister lister(Folder("", {File("a", 1), locked, File("b", 2)}));
    CScanHooks hooks;
    int errors = 0;
    hooks.onError = [&errors] { ++errors; };
    hooks.lister = &lister;
    CItemList list;
    const ScanResult result = ScanFolder(list, QStringLiteral("/x"), 2, true, nullptr, hooks);
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"2 file a 1", "2 folder locked 0", "2 file b 2"}));
    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(errors, 0);  // silent
    EXPECT_FALSE(result.unreadable);
}

// Dot-names are left out by default and recorded like any other name when asked for; "." and
// ".." never are.
TEST(ScanFolder, HiddenNamesOnlyWhenAsked)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile(".profile", 100));
    ASSERT_TRUE(tree.AddFile(".git/config", 10));
    ASSERT_TRUE(tree.AddFile("a.txt", 1));
    ASSERT_TRUE(tree.AddFile("Sub/.hidden", 5));
    const struct {
        bool hidden;
        std::vector<std::string> records;
        qint64 total;
    } cases[] = {
        {false, {"2 file a.txt 1", "2 folder Sub 0"}, 1},
        {true,
         {"2 folder .git 10", "3 file config 10", "2 file .profile 100", "2 file a.txt 1", "2 folder Sub 5",
          "3 file .hidden 5"},
         116},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hidden);
        CScanHooks hooks;
        hooks.hidden = c.hidden;
        CItemList list;
        const ScanResult result = ScanFolder(list, tree.Path(), 2, true, nullptr, hooks);
        EXPECT_EQ(Dump(list), c.records);
        EXPECT_EQ(result.total, c.total);
    }
}

// The stop flag, raised while the walk is at a chosen call of a real tree's listing, ends the
// scan there: no further entry is asked for, and the result says it stopped. Raised after the
// last entry, the scan is complete but still counts as stopped.
TEST(ScanFolder, StopsWhereTheFlagIsRaised)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a", 1));
    ASSERT_TRUE(tree.AddFile("b/c", 2));
    ASSERT_TRUE(tree.AddFile("b/d", 3));
    ASSERT_TRUE(tree.AddFile("e", 4));
    // Calls: a, b, c, d, end of b, e, end of the root.
    const struct {
        const char* what;
        long atCall;
        std::vector<std::string> records;  // what the scan had made when it stopped
    } cases[] = {
        {"at the start", 1, {}},
        {"in a sub-folder", 4, {"2 file a 1", "2 folder b 2", "3 file c 2"}},
        {"after the last entry", 7, {"2 file a 1", "2 folder b 5", "3 file c 2", "3 file d 3", "2 file e 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic_bool stop{false};
        const CPausingLister lister(c.atCall, [&stop](const std::atomic_bool* flag) {
            EXPECT_EQ(flag, &stop);
            stop = true;
        });
        CScanHooks hooks;
        hooks.lister = &lister;
        hooks.stop = &stop;
        CItemList list;
        const ScanResult result = ScanFolder(list, tree.Path(), 2, true, nullptr, hooks);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(Dump(list), c.records);
        EXPECT_EQ(lister.calls, c.atCall);
    }
}

TEST(ScanFolder, TrimsTrailingSeparators)
{
    struct Case {
        const char* given;
        const char* listed;  // null: nothing is listed
    };
    const Case cases[] = {
        {"/media/disc/", "/media/disc"},  {"/media/disc//", "/media/disc"}, {"", nullptr},
        {"/", "/"},                       {"///", "/"},                   {"/media/disc", "/media/disc"},
#ifndef Q_OS_WIN
        // A backslash is part of a Linux name: only slashes are trimmed.
        {"/media/disc\\", "/media/disc\\"}, {"/media/disc\\/", "/media/disc\\"}, {"\\\\", "\\\\"},
#endif
    };
    for (const Case& c : cases) {
        const CFakeLister lister(Folder("", {}));
        CScanHooks hooks;
        hooks.lister = &lister;
        CItemList list;
        ScanFolder(list, QString::fromUtf8(c.given), 2, true, nullptr, hooks);
        const std::vector<std::string> expected =
            c.listed ? std::vector<std::string>{c.listed} : std::vector<std::string>{};
        EXPECT_EQ(lister.m_paths, expected) << "given '" << c.given << "'";
    }
}

// Memory running out while a folder is recorded stops that folder only: what it recorded stays
// and counts in every total above it, the error is reported once per folder, the rest goes on.
TEST(ScanFolder, OutOfMemoryStopsOnlyTheFailingFolder)
{
    CFakeNode failing = Folder("failing", {File("kept", 7), File("lost", 1000), File("lost2", 1000)});
    failing.throwAtEntry = 1;
    CFakeNode cannotEnter = Folder("cannotEnter", {File("never", 1000)});
    cannotEnter.throwOnEnter = true;
    const CFakeLister lister(Folder("", {File("a", 1), Folder("outer", {failing, File("after", 20)}),
                                         cannotEnter, File("z", 300)}));
    CScanHooks hooks;
    int errors = 0;
    hooks.onError = [&errors] { ++errors; };
    hooks.lister = &lister;

    CItemList list;
    const ScanResult result = ScanFolder(list, QStringLiteral("/x"), 2, true, nullptr, hooks);
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"2 file a 1", "2 folder outer 27", "3 folder failing 7",
                                                    "4 file kept 7", "3 file after 20", "2 folder cannotEnter 0",
                                                    "2 file z 300"}));
    EXPECT_EQ(result.total, 328);
    EXPECT_EQ(result.last, list.GetTailPosition());
    EXPECT_EQ(errors, 2);

    // At the top level the partial sum is the result.
    CFakeNode top = Folder("", {File("a", 5), File("b", 6)});
    top.throwAtEntry = 1;
    const CFakeLister topLister(top);
    hooks.lister = &topLister;
    CItemList other;
    const ScanResult partial = ScanFolder(other, QStringLiteral("/x"), 2, true, nullptr, hooks);
    EXPECT_EQ(Dump(other), (std::vector<std::string>{"2 file a 5"}));
    EXPECT_EQ(partial.total, 5);
    EXPECT_EQ(errors, 3);
}

#ifdef Q_OS_UNIX  // symbolic links and descriptor limits are POSIX matters
// Far deeper than PATH_MAX and than the descriptors a process may hold: the walk neither keeps
// one descriptor per level nor recurses on the thread's stack, and comes back up to the siblings.
TEST(ScanFolder, DeepTreeUnderALowDescriptorLimit)
{
    constexpr int kDepth = 3000;
    CTempTree tree;
    ASSERT_TRUE(tree.AddChain("", kDepth, "level", "leaf.bin", 42));  // > 16000-byte paths
    ASSERT_TRUE(tree.AddFile("zz.txt", 8));

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const uint descriptorsBefore = QDir(QStringLiteral("/proc/self/fd")).count();
    CItemList list;
    ScanResult result;
    // A worker thread's stack, as in the add-disk worker.
    std::thread worker([&] { result = ScanFolder(list, tree.Path(), 2, true, nullptr); });
    worker.join();
    // With two threads (each with its own walk), the same.
    std::vector<std::string> twoThreads;
    std::thread second([&] {
        CItemList other;
        CScanHooks hooks;
        hooks.threads = 2;
        ScanFolder(other, tree.Path(), 2, true, nullptr, hooks);
        twoThreads = Dump(other);
    });
    second.join();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(twoThreads, Dump(list));

    ASSERT_EQ(list.GetCount(), kDepth + 2);
    EXPECT_EQ(result.total, 50);
    POSITION pos = list.GetHeadPosition();
    for (int i = 0; i < kDepth; ++i) {
        const TItem& item = list.GetNext(pos);
        ASSERT_EQ(item.kind, ITEM_FOLDER);
        ASSERT_EQ(item.level, 2 + i);
        ASSERT_EQ(item.size, 42);
    }
    EXPECT_EQ(Dump(list)[kDepth], "3002 file leaf.bin 42");
    EXPECT_EQ(Dump(list)[kDepth + 1], "2 file zz.txt 8");
    EXPECT_EQ(result.last, list.GetTailPosition());
    EXPECT_EQ(QDir(QStringLiteral("/proc/self/fd")).count(), descriptorsBefore);  // none left open
}
#endif

TEST(ScanFolder, ReportsProgressAFewTimesASecond)
{
    std::vector<CFakeNode> files;
    for (int i = 0; i < 1500; ++i)
        files.push_back(File("f" + std::to_string(i), 2));
    CFakeNode sub = Folder("sub", std::move(files));
    sub.sleepMicroseconds = 250;  // about 0.4 s in all
    const CFakeLister lister(Folder("", {sub}));

    std::vector<CScanProgress> reports;
    CScanHooks hooks;
    hooks.lister = &lister;
    hooks.onProgress = [&reports](const CScanProgress& progress) { reports.push_back(progress); };
    CItemList list;
    ScanFolder(list, QStringLiteral("/media/disc/"), 2, true, nullptr, hooks);

    ASSERT_GE(reports.size(), 1u);
    EXPECT_LE(reports.size(), 1501u / 256);  // never per entry
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].currentFolder, QStringLiteral("/media/disc/sub"));
        EXPECT_EQ(reports[i].folders, 1);
        EXPECT_EQ(reports[i].bytes, 2 * reports[i].files);
        if (i > 0) {
            EXPECT_GT(reports[i].files, reports[i - 1].files);
        }
    }
}

namespace {

// Everything a scan gives back: the records with their times, the result, and how many records
// there were at each error report.
struct CScanOutcome {
    std::vector<std::string> records;
    std::vector<qint64> times;
    qint64 total = 0;
    int lastIndex = -1;  // of result.last in the list
    bool stopped = false;
    bool unreadable = false;
    std::vector<int> errorsAt;

    bool operator==(const CScanOutcome& o) const
    {
        return records == o.records && times == o.times && total == o.total && lastIndex == o.lastIndex &&
               stopped == o.stopped && unreadable == o.unreadable && errorsAt == o.errorsAt;
    }
};

CScanOutcome ScanWith(int threads, const QString& path, CScanHooks hooks)
{
    CScanOutcome outcome;
    CItemList list;
    hooks.threads = threads;
    hooks.onError = [&] { outcome.errorsAt.push_back(list.GetCount()); };
    const ScanResult result = ScanFolder(list, path, 2, true, nullptr, hooks);
    outcome.records = Dump(list);
    int index = 0;
    for (POSITION pos = list.GetHeadPosition(); pos; ++index) {
        if (pos == result.last)
            outcome.lastIndex = index;
        outcome.times.push_back(list.GetNext(pos).time);
    }
    outcome.total = result.total;
    outcome.stopped = result.stopped;
    outcome.unreadable = result.unreadable;
    return outcome;
}

// Folders f0..f5 of sub-folders with files, some slow to list, with the failures of the tests
// above placed both early and late in the walk.
CFakeNode MakeFakeTree()
{
    std::vector<CFakeNode> top;
    for (int f = 0; f < 6; ++f) {
        std::vector<CFakeNode> subs;
        for (int s = 0; s < 4; ++s) {
            std::vector<CFakeNode> files;
            for (int i = 0; i < 40; ++i)
                files.push_back(File("x" + std::to_string(i), f * 1000 + s * 100 + i));
            CFakeNode sub = Folder("s" + std::to_string(s), std::move(files));
            sub.sleepMicroseconds = (f + s) % 3 == 0 ? 100 : 0;
            subs.push_back(std::move(sub));
        }
        CFakeNode locked = Folder("locked", {File("secret", 100)});
        locked.unlistable = true;
        CFakeNode failing =
            Folder("failing", {File("kept", 7), File("lost", 1000), Folder("lostFolder", {})});
        failing.throwAtEntry = 1;
        CFakeNode cannotEnter = Folder("cannotEnter", {File("never", 1000)});
        cannotEnter.throwOnEnter = true;
        subs.insert(subs.begin() + f % 4, {locked, failing, cannotEnter});
        top.push_back(Folder("f" + std::to_string(f), std::move(subs)));
    }
    top.push_back(File("z", 3));
    return Folder("", std::move(top));
}

}  // namespace

// A second thread lists ahead, and changes nothing in what a scan gives: the same records in
// the same order with the same totals and times, the same error reports at the same points.
TEST(ScanFolder, TwoThreadsGiveWhatOneThreadGives)
{
    CTempTree tree;
    std::uint64_t random = 12345;
    const auto next = [&random](int below) {
        random = random * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((random >> 33) % std::uint64_t(below));
    };
    QByteArray folder;
    for (int i = 0; i < 1500; ++i) {
        if (next(8) == 0)  // a new folder, some levels up or down
            folder = next(3) == 0 ? QByteArray() : folder + "/d" + QByteArray::number(next(5));
        const QByteArray name =
            (next(10) == 0 ? "." : "") + QByteArray::number(next(1000)) + (next(2) ? "a" : "B");
        ASSERT_TRUE(tree.AddFile((folder.isEmpty() ? folder : folder.mid(1) + '/') + name, next(100000)));
    }
    ASSERT_TRUE(tree.AddFolder("d9/empty"));
    for (const bool hidden : {false, true}) {
        CScanHooks hooks;
        hooks.hidden = hidden;
        const CScanOutcome one = ScanWith(1, tree.Path(), hooks);
        EXPECT_GT(one.records.size(), 1000u);
        EXPECT_EQ(ScanWith(2, tree.Path(), hooks), one) << "hidden " << hidden;
    }

    // Folders that cannot be listed and memory running out, on either thread.
    const CFakeLister lister(MakeFakeTree());
    CScanHooks hooks;
    hooks.lister = &lister;
    const CScanOutcome one = ScanWith(1, QStringLiteral("/x"), hooks);
    EXPECT_EQ(one.errorsAt.size(), 12u);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(ScanWith(2, QStringLiteral("/x"), hooks), one) << "run " << run;
}

// A stop while both threads list ends the scan at once: the records made are those of the whole
// scan up to there (folders not finished keep size 0), and the worker is gone.
TEST(ScanFolder, TwoThreadsStopTogether)
{
    std::atomic_bool stop{false};
    CFakeNode tree = MakeFakeTree();
    for (CFakeNode& folder : tree.children)
        for (CFakeNode& sub : folder.children)
            sub.sleepMicroseconds = 500;  // about 0.5 s in all
    for (CFakeNode& sub : tree.children[4].children) {  // late in the walk
        if (sub.name == "s2")
            sub.children[5].raiseWhenListed = &stop;
    }
    const CFakeLister lister(tree);
    CScanHooks hooks;
    hooks.lister = &lister;
    hooks.stop = &stop;
#ifdef Q_OS_LINUX
    const uint threadsBefore = QDir(QStringLiteral("/proc/self/task")).count();
#endif
    const auto start = std::chrono::steady_clock::now();
    const CScanOutcome stopped = ScanWith(2, QStringLiteral("/x"), hooks);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // does not hang
#ifdef Q_OS_LINUX
    EXPECT_EQ(QDir(QStringLiteral("/proc/self/task")).count(), threadsBefore);
#endif
    EXPECT_TRUE(stopped.stopped);

    hooks.stop = nullptr;
    const CScanOutcome whole = ScanWith(1, QStringLiteral("/x"), hooks);
    ASSERT_LT(stopped.records.size(), whole.records.size());
    for (std::size_t i = 0; i < stopped.records.size(); ++i) {
        const std::string& line = stopped.records[i];
        if (line != whole.records[i]) {
            EXPECT_NE(line.find(" folder "), std::string::npos) << line;
            EXPECT_EQ(line, whole.records[i].substr(0, whole.records[i].rfind(' ')) + " 0");
        }
    }
}
