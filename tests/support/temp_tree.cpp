/*
 * Builds and removes a temporary folder tree for tests with POSIX calls made relative to
 * descriptors, so that no long path is ever passed to the kernel. The constructor makes a uniquely
 * named folder and keeps an open descriptor to it, and every builder works relative to that
 * descriptor. The destructor closes it and removes the tree through a descriptor of its parent
 * folder. RemoveTree relies on ReadEntries to list one folder at a time.
 */
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns false so that callers can write `return Fail(...)`. It reads errno, so it has to be
// called straight after the call that failed.
bool Fail(const char* what, const QByteArray& relative)
{
    ADD_FAILURE() << "CTempTree: " << what << " '" << relative.constData() << "': " << std::strerror(errno);
    return false;
}

// isFolder comes from fstatat without following links, so a link to a folder counts as no folder:
// it is unlinked and never entered.
struct CNamedEntry {
    std::string name;
    bool isFolder;
};

// Every entry of the folder fd but "." and "..", read from its start.
std::vector<CNamedEntry> ReadEntries(int fd)
{
    std::vector<CNamedEntry> out;
    // Rewinding lets a descriptor that was already read list all of its entries again.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return out;
    // Records are read in place through a dirent64 pointer, hence the alignment.
    alignas(8) char buffer[16384];
    for (;;) {
        // Returns 0 at the end of the folder and -1 on error; either one ends the listing.
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* dent = reinterpret_cast<const struct dirent64*>(buffer + offset);
            // The offset moves on before the "." and ".." check, so that skipping them still
            // reaches the next record.
            offset += dent->d_reclen;
            const char* name = dent->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            const bool folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            out.push_back(CNamedEntry{name, folder});
        }
    }
    return out;
}

// Removes folder `name` of parentFd with everything in it. Walks down and back up through ".."
// with one descriptor at a time, so that neither depth nor path length matters.
bool RemoveTree(int parentFd, const char* name)
{
    ::fchmodat(parentFd, name, 0700, 0);
    // The fchmodat before this lets a folder made without permissions be listed and emptied.
    // O_NOFOLLOW makes the open fail on a symbolic link, as it does on a plain file; either one is
    // then removed by unlinkat as a single entry.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ::unlinkat(parentFd, name, 0) == 0;
    std::vector<std::string> down;  // names of the folders entered below `name`
    for (;;) {
        std::string sub;
        // Files are unlinked on the spot. Only the first sub-folder is kept, and it is entered
        // next, so just one descriptor is open at any time.
        for (const CNamedEntry& entry : ReadEntries(fd)) {
            if (!entry.isFolder)
                ::unlinkat(fd, entry.name.c_str(), 0);
            else if (sub.empty())
                sub = entry.name;
        }
        if (!sub.empty()) {
            ::fchmodat(fd, sub.c_str(), 0700, 0);
            const int child = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ::close(fd);
                return false;
            }
            ::close(fd);
            fd = child;
            down.push_back(sub);
            continue;
        }
        // With nothing left to enter, fd is `name` itself and is now empty. Example: t/a/b enters
        // a and then b, climbs back to a and removes b, climbs back to t and removes a, then
        // removes t here.
        if (down.empty()) {
            ::close(fd);
            return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
        }
        // Climbs back to the parent. down.back() names the folder just emptied, and the next pass
        // lists the parent again for any further sub-folders.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (up < 0)
            return false;
        fd = up;
        if (::unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) != 0) {
            ::close(fd);
            return false;
        }
        down.pop_back();
    }
}

}  // namespace

CTempTree::CTempTree()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/quandrel-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the real path. On failure m_path
    // stays empty and the destructor does nothing.
    if (!::mkdtemp(pattern.data())) {
        Fail("cannot make", pattern);
        return;
    }
    m_path = pattern;
    // This descriptor is the base for every *at call of the builders.
    m_nRootFd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_nRootFd < 0)
        Fail("cannot open", m_path);
}

CTempTree::~CTempTree()
{
    if (m_nRootFd >= 0)
        ::close(m_nRootFd);
    if (m_path.isEmpty())
        return;
    // Example: "/tmp/quandrel-test-abc123" splits into parent "/tmp" and name
    // "quandrel-test-abc123", which RemoveTree takes separately.
    const int slash = m_path.lastIndexOf('/');
    const QByteArray parent = slash > 0 ? m_path.left(slash) : QByteArray("/");
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    if (!RemoveTree(parentFd, m_path.constData() + slash + 1))
        ADD_FAILURE() << "CTempTree: could not remove " << m_path.constData();
    ::close(parentFd);
}

QString CTempTree::Path() const
{
    return QFile::decodeName(m_path);
}

QString CTempTree::PathOf(const QByteArray& relative) const
{
    return QFile::decodeName(m_path + '/' + relative);
}

bool CTempTree::MakeParents(const QByteArray& relative)
{
    // Each prefix up to a '/' is made in turn, shallowest first. Example: "a/b/c.txt" makes "a",
    // then "a/b". A name without '/' makes nothing, and EEXIST lets existing folders pass.
    for (int slash = relative.indexOf('/'); slash > 0; slash = relative.indexOf('/', slash + 1)) {
        const QByteArray parent = relative.left(slash);
        if (::mkdirat(m_nRootFd, parent.constData(), 0755) != 0 && errno != EEXIST)
            return Fail("cannot make folder", parent);
    }
    return true;
}

bool CTempTree::AddFolder(const QByteArray& relative)
{
    if (!MakeParents(relative))
        return false;
    if (::mkdirat(m_nRootFd, relative.constData(), 0755) != 0 && errno != EEXIST)
        return Fail("cannot make folder", relative);
    return true;
}

bool CTempTree::AddFile(const QByteArray& relative, qint64 size)
{
    if (!MakeParents(relative))
        return false;
    const int fd = ::openat(m_nRootFd, relative.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail("cannot make file", relative);
    // After O_TRUNC the file is empty, and ftruncate extends it to `size` with a hole.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    // Fail runs only when ok is false.
    return ok || Fail("cannot size file", relative);
}

bool CTempTree::AddSymlink(const QByteArray& relative, const QByteArray& target)
{
    if (!MakeParents(relative))
        return false;
    // symlinkat stores `target` as given, without checking that it exists.
    if (::symlinkat(target.constData(), m_nRootFd, relative.constData()) != 0)
        return Fail("cannot make link", relative);
    return true;
}

bool CTempTree::SetTime(const QByteArray& relative, qint64 unixSeconds, qint64 nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = static_cast<long>(nanoseconds);
    // The access and the modification times are set to the same value.
    times[1] = times[0];
    // An empty relative path means the root itself, reached through ".".
    const char* name = relative.isEmpty() ? "." : relative.constData();
    if (::utimensat(m_nRootFd, name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail("cannot set time of", relative);
    return true;
}

bool CTempTree::AddChain(const QByteArray& relative, int depth, const QByteArray& name,
                         const QByteArray& leafFile, qint64 leafSize)
{
    if (!relative.isEmpty() && !AddFolder(relative))
        return false;
    int fd = ::openat(m_nRootFd, relative.isEmpty() ? "." : relative.constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail("cannot open", relative);
    // Each level is made and opened relative to the one before it, so only `name` is ever passed.
    // EEXIST is accepted, so an existing chain is entered rather than rejected.
    for (int i = 0; i < depth; ++i) {
        int child = -1;
        if (::mkdirat(fd, name.constData(), 0755) == 0 || errno == EEXIST)
            child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (child < 0)
            return Fail("cannot make chain folder", name);
        fd = child;
    }
    bool ok = true;
    if (!leafFile.isEmpty()) {
        const int file = ::openat(fd, leafFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = file >= 0 && ::ftruncate(file, static_cast<off_t>(leafSize)) == 0;
        if (file >= 0)
            ::close(file);
    }
    ::close(fd);
    return ok || Fail("cannot make chain leaf", leafFile);
}
