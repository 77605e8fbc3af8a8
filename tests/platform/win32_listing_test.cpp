// The Win32 listing on a generated tree: what is listed, in which form, down to depths beyond
// MAX_PATH. Under Wine the tree lies under Z:\ (the Linux file system seen from Windows).
#include "platform/dir_listing.h"
#include "platform/filetime.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>
#include <string>

#include <windows.h>

namespace {

// Makes new temporary trees under Z:\tmp when there is one (Wine), else in the usual place.
class Win32Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedTmp = qgetenv("TMP");
        if (QFileInfo(QStringLiteral("Z:/tmp")).isDir())
            qputenv("TMP", "Z:\\tmp");
    }
    void TearDown() override { qputenv("TMP", m_savedTmp); }

private:
    QByteArray m_savedTmp;
};

struct CListed {
    bool isFolder;
    std::int64_t size;
    std::int64_t time;
};

// Every entry beneath the walk's current folder by relative path ('/' separators), entering
// every folder that can be entered.
void Collect(CDirectoryWalk& walk, const std::string& prefix, std::map<std::string, CListed>& out)
{
    CDirEntry entry;
    while (walk.NextEntry(entry)) {
        const std::string path = prefix + std::string(entry.name, entry.nameLength);
        EXPECT_EQ(entry.name[entry.nameLength], '\0') << path;
        out[path] = CListed{entry.isFolder, entry.size, entry.time};
        if (entry.isFolder && walk.EnterFolder(entry)) {
            Collect(walk, path + "/", out);
            walk.LeaveFolder();
        }
    }
}

std::map<std::string, CListed> ListAll(const QString& path)
{
    std::map<std::string, CListed> out;
    const auto walk = PlatformDirectoryLister().StartWalk(path.toStdString());
    EXPECT_TRUE(walk) << path.toStdString();
    if (walk)
        Collect(*walk, "", out);
    return out;
}

// The names of the entries of the folder `path` itself, none below.
std::set<std::string> TopLevelNames(const QString& path)
{
    std::set<std::string> names;
    const auto walk = PlatformDirectoryLister().StartWalk(path.toStdString());
    EXPECT_TRUE(walk) << path.toStdString();
    CDirEntry entry;
    while (walk && walk->NextEntry(entry))
        names.insert(std::string(entry.name, entry.nameLength));
    return names;
}

}  // namespace

TEST_F(Win32Listing, ListsFilesAndFoldersButNoDotNames)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("a.txt", 10));
    ASSERT_TRUE(tree.SetTime("a.txt", 1700000000, 123456700));
    ASSERT_TRUE(tree.AddFile(".profile", 1));
    ASSERT_TRUE(tree.AddFile(".git/config", 1));
    ASSERT_TRUE(tree.AddFile("Sub/b.bin", 20));
    ASSERT_TRUE(tree.AddFile("Sub/.hidden/c", 1));
    ASSERT_TRUE(tree.AddFolder("Empty"));
    ASSERT_TRUE(tree.AddFile("Big/huge.iso", 5368709120LL));  // sparse 5 GiB: both size words
    ASSERT_TRUE(tree.AddFile("Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac/smile \xf0\x9f\x98\x80.txt", 3));
    ASSERT_TRUE(tree.SetTime("Sub", 1600000000, 0));

    const std::map<std::string, CListed> listed = ListAll(tree.Path());
    std::map<std::string, std::int64_t> sizes;
    for (const auto& [path, entry] : listed)
        sizes[path + (entry.isFolder ? "/" : "")] = entry.size;
    const std::map<std::string, std::int64_t> expected = {
        {"a.txt", 10},
        {"Sub/", 0},
        {"Sub/b.bin", 20},
        {"Empty/", 0},
        {"Big/", 0},
        {"Big/huge.iso", 5368709120LL},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac/", 0},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac/smile \xf0\x9f\x98\x80.txt", 3},
    };
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(listed.at("a.txt").time, FileTimeFromUnix(1700000000, 123456700));
    EXPECT_EQ(listed.at("Sub").time, FileTimeFromUnix(1600000000, 0));
}

TEST_F(Win32Listing, PathFormsAndFoldersThatCannotBeListed)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddFile("Music/song.mp3", 4));
    const QString music = tree.PathOf("Music");
    for (const QString& path : {music, QDir::toNativeSeparators(music), music + QLatin1Char('/'),
                                QDir::toNativeSeparators(music) + QLatin1Char('\\')}) {
        const auto listed = ListAll(path);
        EXPECT_EQ(listed.size(), 1u) << path.toStdString();
        EXPECT_EQ(listed.count("song.mp3"), 1u) << path.toStdString();
    }
    EXPECT_FALSE(PlatformDirectoryLister().StartWalk(tree.PathOf("missing").toStdString()));
    EXPECT_FALSE(PlatformDirectoryLister().StartWalk(tree.PathOf("Music/song.mp3").toStdString()));

    // A bare drive is its root, as "C:\" trimmed by the scanner becomes "C:", even while the
    // drive's current folder is another (C:\windows here). Only the root's own entries are read:
    // the rest of C: is not this test's, and other tests write there meanwhile.
    // Windows keeps the current folder of a drive other than the current one in "=C:".
    wchar_t saved[MAX_PATH] = {};
    const bool hadOne = ::GetEnvironmentVariableW(L"=C:", saved, MAX_PATH) > 0;
    ASSERT_TRUE(::SetEnvironmentVariableW(L"=C:", L"C:\\windows"));
    struct CRestore {
        const wchar_t* value;
        ~CRestore() { ::SetEnvironmentVariableW(L"=C:", value); }
    } restore{hadOne ? saved : nullptr};
    const std::set<std::string> root = TopLevelNames(QStringLiteral("C:\\"));
    EXPECT_TRUE(root.count("windows") || root.count("Windows"));
    for (const QString& path : {QStringLiteral("C:"), QStringLiteral("C:/")}) {
        const std::set<std::string> names = TopLevelNames(path);
        EXPECT_EQ(names, root) << path.toStdString();
        EXPECT_FALSE(names.count("system32")) << path.toStdString();
    }
}

// A chain of folders whose paths pass MAX_PATH (260) many times over: listed, entered and left,
// and a walk can also start there.
TEST_F(Win32Listing, DeepTreeBeyondMaxPath)
{
    constexpr int kDepth = 60;
    const QByteArray name = "folder-with-a-long-name";  // 24 characters a level: ~1450 in all
    CTempTree tree;
    ASSERT_TRUE(tree.AddChain("", kDepth, name, "leaf.bin", 42));
    ASSERT_TRUE(tree.AddFile("zz.txt", 8));

    const auto listed = ListAll(tree.Path());
    std::string deepest;
    for (int i = 0; i < kDepth; ++i)
        deepest += name.toStdString() + "/";
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kDepth + 2));
    ASSERT_EQ(listed.count(deepest + "leaf.bin"), 1u);
    EXPECT_EQ(listed.at(deepest + "leaf.bin").size, 42);
    EXPECT_EQ(listed.at("zz.txt").size, 8);

    const QString deepPath = tree.Path() + QLatin1Char('/') + QString::fromStdString(deepest);
    ASSERT_GT(deepPath.size(), 1000);
    const auto leaf = ListAll(deepPath);
    ASSERT_EQ(leaf.size(), 1u);
    EXPECT_EQ(leaf.begin()->first, "leaf.bin");
}
