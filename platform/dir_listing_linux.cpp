// Linux directory listing: getdents64 and fstatat on folder descriptors, never composed paths,
// so that depth and path length are not limited by PATH_MAX.
#include "platform/dir_listing.h"

#include "platform/filetime.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder descriptors a walk keeps open at most: the innermost levels. Outer levels are closed
// and reopened through ".." on the way back up, so any depth fits under a small fd limit.
constexpr std::size_t kOpenWindow = 24;
// The same for a walk made by Branch: a scan has up to three walks open at once.
constexpr std::size_t kBranchOpenWindow = 8;
constexpr std::size_t kDentsBufferSize = 64 * 1024;
// Descriptors that must be free before a folder is branched off for another thread: the walks
// of a scan hold up to 24 + 8 + 8 and a few branched roots, and the walk that records comes first.
constexpr rlim_t kBranchSpareDescriptors = 64;

// Whether the process has that many descriptors free, judged by the first of the top
// kBranchSpareDescriptors numbers (descriptors are handed out lowest first). Without them the
// look-ahead is given up, so that it never leaves the recording walk short.
bool EnoughDescriptorsToBranch(int anyFd)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t(1) << 24))
        return true;
    if (limit.rlim_cur < 2 * kBranchSpareDescriptors)
        return false;
    const int from = static_cast<int>(limit.rlim_cur - kBranchSpareDescriptors);
    const int probe = ::fcntl(anyFd, F_DUPFD_CLOEXEC, from);
    if (probe < 0)
        return false;
    ::close(probe);
    return probe == from;
}

// Upper-case map of ASCII bytes; bytes from 0x80 map to themselves (they only reach the fast
// path inside pure ASCII names, where there are none).
struct CAsciiUpper {
    unsigned char map[256];
    constexpr CAsciiUpper() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    }
};
constexpr CAsciiUpper kUpper;

// Decodes one code point; an invalid or truncated sequence yields U+FFFD for its first byte.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    p += extra;
    return cp;
}

int CompareFolded(const char* a, std::size_t aLength, const char* b, std::size_t bLength, bool ascii)
{
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    if (ascii) {
        const std::size_t n = std::min(aLength, bLength);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char ca = kUpper.map[pa[i]];
            const unsigned char cb = kUpper.map[pb[i]];
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
    }
    const unsigned char* endA = pa + aLength;
    const unsigned char* endB = pb + bLength;
    while (pa < endA && pb < endB) {
        const char32_t ca = QChar::toUpper(DecodeUtf8(pa, endA));
        const char32_t cb = QChar::toUpper(DecodeUtf8(pb, endB));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return pa < endA ? 1 : pb < endB ? -1 : 0;
}

int CompareExact(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0)
        return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

bool IsAscii(const char* s, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    }
    return true;
}

struct CListedEntry {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::int64_t size;
    std::int64_t time;
    std::uint32_t branch;  // handed to another walk by Branch
    bool isFolder;
    bool sameDevice;  // a folder on the walk's file system, so it may be entered
    bool ascii;
};

// One level of a walk: its descriptor (when open) and its whole listing, sorted.
struct CFrame {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool lost = false;  // closed and could not be reopened: its sub-folders cannot be entered
    int lostError = 0;  // why
    std::vector<CListedEntry> entries;
    std::vector<char> names;  // every name followed by a NUL
    std::size_t cursor = 0;
    std::size_t branchScan = 0;  // entries from here on were looked at by Branch
};

class CLinuxWalk final : public CDirectoryWalk {
public:
    explicit CLinuxWalk(const CWalkOptions& options, std::size_t openWindow = kOpenWindow)
        : m_options(options), m_dents(new char[kDentsBufferSize]), m_nOpenWindow(openWindow)
    {
        m_frames.push_back(std::make_unique<CFrame>());
    }

    ~CLinuxWalk() override
    {
        for (const auto& frame : m_frames)
            Close(*frame);
    }

    // Opens and lists the root; false, with errno set, when it cannot be listed.
    bool Start(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        m_rootDev = st.st_dev;
        CFrame& root = *m_frames[0];
        root.fd = fd;  // closed by the destructor from here on, even if the listing throws
        root.dev = st.st_dev;
        root.ino = st.st_ino;
        return Read(root);
    }

    bool NextEntry(CDirEntry& entry) override
    {
        CFrame& frame = *m_frames[m_nDepth];
        if (m_bRootUnread) {  // a branch lists its root on the thread that walks it
            m_bRootUnread = false;
            if (!Read(frame))
                Fail(errno);
        }
        if (frame.cursor >= frame.entries.size() || Stopped())
            return false;
        const CListedEntry& listed = frame.entries[frame.cursor++];
        entry.name = frame.names.data() + listed.nameOffset;
        entry.nameLength = listed.nameLength;
        entry.isFolder = listed.isFolder;
        entry.size = listed.size;
        entry.time = listed.time;
        entry.branch = listed.branch;
        return true;
    }

    bool EnterFolder(const CDirEntry& folder) override
    {
        CFrame& parent = *m_frames[m_nDepth];
        if (parent.cursor == 0)
            return false;
        if (parent.fd < 0) {
            if (parent.lost)
                Fail(parent.lostError);
            return false;
        }
        const CListedEntry& listed = parent.entries[parent.cursor - 1];
        if (!listed.isFolder || !listed.sameDevice || listed.branch != 0 ||
            folder.name != parent.names.data() + listed.nameOffset)
            return false;
        if (m_frames.size() == m_nDepth + 1)
            m_frames.push_back(std::make_unique<CFrame>());  // before anything changes: may throw

        int fd;
        for (;;) {
            fd = ::openat(parent.fd, folder.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            // Out of descriptors: outer levels are given up (reopened through ".." later) while
            // there are any.
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || m_nLowestOpen >= m_nDepth)
                break;
            Close(*m_frames[m_nLowestOpen++]);
        }
        if (fd < 0) {
            if (errno != ENOENT)  // vanished since it was listed: nothing to record
                Fail(errno);
            return false;
        }
        struct stat st;
        // Checked again on the descriptor: something may have been mounted there meanwhile.
        if (::fstat(fd, &st) != 0) {
            Fail(errno);
            ::close(fd);
            return false;
        }
        if (st.st_dev != m_rootDev) {
            ::close(fd);
            return false;
        }
        CFrame& child = *m_frames[m_nDepth + 1];
        child.fd = fd;
        child.dev = st.st_dev;
        child.ino = st.st_ino;
        child.lost = false;
        try {
            if (!Read(child)) {
                Fail(errno);
                Close(child);
                return false;
            }
        } catch (...) {
            Close(child);
            throw;
        }
        ++m_nDepth;
        if (m_nDepth - m_nLowestOpen + 1 > m_nOpenWindow)
            Close(*m_frames[m_nLowestOpen++]);
        return true;
    }

    void LeaveFolder() override
    {
        if (m_nDepth == 0)
            return;
        CFrame& child = *m_frames[m_nDepth];
        CFrame& parent = *m_frames[m_nDepth - 1];
        if (parent.fd < 0 && !parent.lost) {
            // Reopened through "..": accepted only if it is still the very folder that was left.
            const int fd = child.fd >= 0 ? ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            struct stat st;
            const int error = fd < 0 ? errno : ESTALE;  // ESTALE: moved away meanwhile
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.dev && st.st_ino == parent.ino) {
                parent.fd = fd;
            } else {
                if (fd >= 0)
                    ::close(fd);
                parent.lost = true;
                parent.lostError = error;
            }
        }
        Close(child);
        child.entries.clear();
        child.names.clear();
        --m_nDepth;
        m_nLowestOpen = std::min(m_nLowestOpen, m_nDepth);
    }

    std::unique_ptr<CDirectoryWalk> Branch(std::uint32_t id) override
    {
        if (m_frames[m_nDepth]->fd < 0 || !EnoughDescriptorsToBranch(m_frames[m_nDepth]->fd))
            return nullptr;
        for (std::size_t depth = m_nLowestOpen; depth <= m_nDepth; ++depth) {
            CFrame& frame = *m_frames[depth];
            if (frame.fd < 0)
                continue;
            while (frame.branchScan > frame.cursor) {
                CListedEntry& listed = frame.entries[--frame.branchScan];
                if (!listed.isFolder || !listed.sameDevice)
                    continue;
                // Made before the descriptor is opened, so that a failure leaks nothing.
                auto walk = std::make_unique<CLinuxWalk>(m_options, kBranchOpenWindow);
                const int fd = ::openat(frame.fd, frame.names.data() + listed.nameOffset,
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
                if (fd < 0)
                    continue;  // EnterFolder finds the same when it gets there
                struct stat st;
                if (::fstat(fd, &st) != 0 || st.st_dev != m_rootDev) {
                    ::close(fd);
                    continue;
                }
                CFrame& root = *walk->m_frames[0];
                root.fd = fd;
                root.dev = st.st_dev;
                root.ino = st.st_ino;
                walk->m_rootDev = m_rootDev;
                walk->m_bRootUnread = true;
                listed.branch = id;
                return walk;
            }
        }
        return nullptr;
    }

private:
    bool Stopped() const { return m_options.stop && m_options.stop->load(std::memory_order_relaxed); }

    void Fail(int error) const
    {
        if (m_options.errors)
            m_options.errors->Add(error ? error : EIO);
    }

    static void Close(CFrame& frame)
    {
        if (frame.fd >= 0)
            ::close(frame.fd);
        frame.fd = -1;
    }

    // Reads the whole listing of frame.fd, leaving out "." and ".." (and every dot-name unless
    // hidden names are wanted), and sorts it. False, with errno set, when nothing could be read
    // at all. A stop ends the reading where it is.
    bool Read(CFrame& frame)
    {
        frame.entries.clear();
        frame.names.clear();
        frame.cursor = 0;
        frame.branchScan = 0;
        bool readAny = false;
        while (!Stopped()) {
            const ssize_t n = ::getdents64(frame.fd, m_dents.get(), kDentsBufferSize);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (!readAny)
                    return false;
                Fail(errno);
                break;  // keeps what was read
            }
            readAny = true;
            for (ssize_t offset = 0; offset < n && !Stopped();) {
                const auto* dent = reinterpret_cast<const struct dirent64*>(m_dents.get() + offset);
                offset += dent->d_reclen;
                const char* name = dent->d_name;
                if (name[0] == '.' &&
                    (!m_options.hidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                struct stat st;
                if (::fstatat(frame.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT)  // not searchable: the folder is not read whole
                        Fail(errno);
                    continue;  // gone since it was listed: nothing to record
                }
                const std::size_t length = std::strlen(name);
                CListedEntry listed;
                listed.nameOffset = static_cast<std::uint32_t>(frame.names.size());
                listed.nameLength = static_cast<std::uint32_t>(length);
                listed.branch = 0;
                listed.isFolder = S_ISDIR(st.st_mode);
                listed.sameDevice = st.st_dev == m_rootDev;
                listed.size = listed.isFolder ? 0 : static_cast<std::int64_t>(st.st_size);
                listed.time = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
                listed.ascii = IsAscii(name, length);
                frame.names.insert(frame.names.end(), name, name + length + 1);
                frame.entries.push_back(listed);
            }
        }
        const char* names = frame.names.data();
        std::sort(frame.entries.begin(), frame.entries.end(),
                  [names](const CListedEntry& a, const CListedEntry& b) {
                      const char* na = names + a.nameOffset;
                      const char* nb = names + b.nameOffset;
                      int c = CompareFolded(na, a.nameLength, nb, b.nameLength, a.ascii && b.ascii);
                      if (c == 0)
                          c = CompareExact(na, a.nameLength, nb, b.nameLength);
                      return c < 0;
                  });
        frame.branchScan = frame.entries.size();
        return true;
    }

    const CWalkOptions m_options;
    std::unique_ptr<char[]> m_dents;
    std::vector<std::unique_ptr<CFrame>> m_frames;  // reused level by level; m_frames[m_nDepth] is current
    std::size_t m_nDepth = 0;
    std::size_t m_nLowestOpen = 0;  // frames below it have had their descriptor closed
    const std::size_t m_nOpenWindow;
    dev_t m_rootDev = 0;
    bool m_bRootUnread = false;  // made by Branch and not read yet
};

class CLinuxLister final : public CDirectoryLister {
public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions& options,
                                              std::string* reason) const override
    {
        auto walk = std::make_unique<CLinuxWalk>(options);
        if (!walk->Start(path)) {
            if (reason) {
                char text[256];
                *reason = ::strerror_r(errno, text, sizeof text);  // the GNU form returns the text
            }
            return nullptr;
        }
        return walk;
    }
};

}  // namespace

const CDirectoryLister& PlatformDirectoryLister()
{
    static const CLinuxLister lister;
    return lister;
}

int CompareListingNames(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    const int c = CompareFolded(a, aLength, b, bLength, IsAscii(a, aLength) && IsAscii(b, bLength));
    return c != 0 ? c : CompareExact(a, aLength, b, bLength);
}
