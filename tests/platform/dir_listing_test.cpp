#include "platform/dir_listing.h"

#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Names of the current folder's remaining entries, folders marked with a trailing '/'.
std::vector<std::string> Rest(CDirectoryWalk& walk)
{
    std::vector<std::string> names;
    CDirEntry entry;
    while (walk.NextEntry(entry))
        names.push_back(std::string(entry.name, entry.nameLength) + (entry.isFolder ? "/" : ""));
    return names;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

}  // namespace

TEST(CompareListingNames, CaseInsensitiveThenExact)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"a", "B", -1},
        {"A", "a", -1},            // equal but for case: exact order decides
        {"abc", "ABD", -1},
        {"ab", "a_b", -1},         // upper-case mapping: '_' sorts after the letters
        {"a", "ab", -1},
        {"same", "same", 0},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9", -1},  // "Été" / "éTé": fold equal, exact decides
        {"\xc3\xa9z", "\xc3\x89" "a", 1},                 // "éz" / "Éa": é and É fold equal
        {"Zebra", "\xc3\xa9", -1},                         // ASCII before non-ASCII letters
        {"x\xff", "x\xfe", 1},                             // invalid bytes still give an order
    };
    for (const Case& c : cases) {
        const std::string a = c.a;
        const std::string b = c.b;
        EXPECT_EQ(Sign(CompareListingNames(a.data(), a.size(), b.data(), b.size())), c.order) << a << " / " << b;
        EXPECT_EQ(Sign(CompareListingNames(b.data(), b.size(), a.data(), a.size())), -c.order) << b << " / " << a;
    }
}

TEST(PlatformDirectoryLister, WalksDownAndBackUp)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("b", 1));
    ASSERT_TRUE(tree.AddFile("C/d", 2));
    ASSERT_TRUE(tree.AddFile("C/.e", 2));
    ASSERT_TRUE(tree.AddFile("a", 3));
    ASSERT_TRUE(tree.AddSymlink("linkToC", "C"));

    const auto walk = PlatformDirectoryLister().StartWalk(Bytes(tree.Path()));
    ASSERT_TRUE(walk);
    CDirEntry entry;
    ASSERT_TRUE(walk->NextEntry(entry));
    EXPECT_EQ(std::string(entry.name), "a");
    EXPECT_EQ(entry.size, 3);
    ASSERT_TRUE(walk->NextEntry(entry));
    ASSERT_TRUE(walk->NextEntry(entry));
    ASSERT_EQ(std::string(entry.name), "C");
    ASSERT_TRUE(entry.isFolder);
    ASSERT_TRUE(walk->EnterFolder(entry));
    EXPECT_EQ(Rest(*walk), (std::vector<std::string>{"d"}));
    walk->LeaveFolder();
    EXPECT_EQ(Rest(*walk), (std::vector<std::string>{"linkToC"}));
}

// The walk stays on its file system: a folder with another file system mounted on it is listed
// as a folder that cannot be entered. The root of the machine is listed like any folder.
TEST(PlatformDirectoryLister, DoesNotEnterAnotherFileSystem)
{
    struct stat root;
    struct stat proc;
    if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
        GTEST_SKIP() << "no separate /proc here";
    const auto walk = PlatformDirectoryLister().StartWalk("/");
    ASSERT_TRUE(walk);
    CDirEntry entry;
    bool found = false;
    while (!found && walk->NextEntry(entry))
        found = std::string(entry.name) == "proc";
    ASSERT_TRUE(found);
    EXPECT_TRUE(entry.isFolder);
    EXPECT_FALSE(walk->EnterFolder(entry));
    EXPECT_TRUE(walk->NextEntry(entry));  // the rest of "/" is still there
}

TEST(PlatformDirectoryLister, FolderWithoutPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("locked/inside", 1));
    ASSERT_TRUE(tree.AddFile("open", 1));
    ASSERT_EQ(::chmod(QFile::encodeName(tree.PathOf("locked")).constData(), 0), 0);

    EXPECT_FALSE(PlatformDirectoryLister().StartWalk(Bytes(tree.PathOf("locked"))));
    const auto walk = PlatformDirectoryLister().StartWalk(Bytes(tree.Path()));
    ASSERT_TRUE(walk);
    CDirEntry entry;
    ASSERT_TRUE(walk->NextEntry(entry));
    EXPECT_FALSE(walk->EnterFolder(entry));
    EXPECT_EQ(Rest(*walk), (std::vector<std::string>{"open"}));
}
