// CTempTree on Windows: Win32 calls on "\\?\" paths, so that neither depth nor path length is
// limited by MAX_PATH. Relative paths are UTF-8 with '/' separators. There are no folder
// descriptors: m_nRootFd is 0 while the root exists.
#include "tests/support/temp_tree.h"

#include "platform/filetime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUuid>

#include <windows.h>
#include <winioctl.h>

#include <string>

namespace {

bool Fail(const char* what, const QByteArray& relative)
{
    ADD_FAILURE() << "CTempTree: " << what << " '" << relative.constData() << "': error " << ::GetLastError();
    return false;
}

// "\\?\" form of an absolute Qt path ('/' separators).
std::wstring LongPath(const QString& path)
{
    // Example: "C:/Temp/x" becomes "\\?\C:\Temp\x". The prefix lifts the MAX_PATH limit, and it
    // needs an absolute path with backslashes.
    return L"\\\\?\\" + QDir::toNativeSeparators(path).toStdWString();
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes `path` with everything in it; links are removed, never followed. A loop rather than
// recursion, so that the depth of the tree does not matter.
bool RemoveTree(std::wstring path)
{
    // The length of the root path tells the loop when the folder it just removed was the root.
    const std::size_t rootLength = path.size();
    for (;;) {
        std::wstring folder;  // a sub-folder to empty first
        WIN32_FIND_DATAW data;
        const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = path + L'\\' + name;
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                const bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                // A folder that is a reparse point (a link or junction) is removed as an entry and
                // never entered. Any other folder stops the listing and is emptied first.
                if (isFolder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    folder = child;
                    break;
                }
                if (isFolder)
                    ::RemoveDirectoryW(child.c_str());
                else
                    ::DeleteFileW(child.c_str());
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        // The search starts over in the sub-folder. Its parent is listed again from the start once
        // the sub-folder is gone.
        if (!folder.empty()) {
            path = std::move(folder);
            continue;
        }
        if (!::RemoveDirectoryW(path.c_str()))
            return false;
        if (path.size() == rootLength)
            return true;
        // Cuts off the last component to go back to the parent. Example: "...\t\a\b" becomes
        // "...\t\a".
        path.resize(path.rfind(L'\\'));
    }
}

bool MakeSizedFile(const std::wstring& path, qint64 size)
{
    // CREATE_ALWAYS truncates an existing file, and no sharing is allowed while it is sized.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    // Sparse where the file system allows it, so that any size costs no disk space.
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the pointer to `size` and setting the end there gives the file exactly `size` bytes.
    const bool ok = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return ok;
}

}  // namespace

CTempTree::CTempTree()
{
    // The first eight characters of a fresh UUID make the folder name unique. CreateDirectoryW
    // fails if it exists already.
    const QString path = QDir::tempPath() + QStringLiteral("/quandrel-test-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) {
        Fail("cannot make", path.toUtf8());
        return;
    }
    m_path = path.toUtf8();
    // No descriptor exists on Windows; 0 only marks that the root was made, which IsValid and the
    // destructor test.
    m_nRootFd = 0;
}

CTempTree::~CTempTree()
{
    if (m_nRootFd < 0)
        return;
    if (!RemoveTree(LongPath(Path())))
        ADD_FAILURE() << "CTempTree: could not remove " << m_path.constData();
}

QString CTempTree::Path() const
{
    return QString::fromUtf8(m_path);
}

QString CTempTree::PathOf(const QByteArray& relative) const
{
    return QString::fromUtf8(m_path + '/' + relative);
}

bool CTempTree::MakeParents(const QByteArray& relative)
{
    for (int slash = relative.indexOf('/'); slash > 0; slash = relative.indexOf('/', slash + 1)) {
        const QByteArray parent = relative.left(slash);
        const std::wstring path = LongPath(PathOf(parent));
        // A failure is accepted when the path is already a folder, so existing parents pass.
        if (!::CreateDirectoryW(path.c_str(), nullptr) && !IsFolder(path))
            return Fail("cannot make folder", parent);
    }
    return true;
}

bool CTempTree::AddFolder(const QByteArray& relative)
{
    if (!MakeParents(relative))
        return false;
    const std::wstring path = LongPath(PathOf(relative));
    if (!::CreateDirectoryW(path.c_str(), nullptr) && !IsFolder(path))
        return Fail("cannot make folder", relative);
    return true;
}

bool CTempTree::AddFile(const QByteArray& relative, qint64 size)
{
    if (!MakeParents(relative))
        return false;
    return MakeSizedFile(LongPath(PathOf(relative)), size) || Fail("cannot make file", relative);
}

bool CTempTree::AddSymlink(const QByteArray& relative, const QByteArray& target)
{
    if (!MakeParents(relative))
        return false;
    const std::wstring link = LongPath(PathOf(relative));
    const std::wstring to = QDir::toNativeSeparators(QString::fromUtf8(target)).toStdWString();
    // Decides whether to make a folder link by resolving the target against the link's folder.
    // Example: "a/l" with target "d" tests "a/d". With no '/', lastIndexOf gives -1, left(0) is
    // empty, and the target is tested at the root.
    const DWORD flags = IsFolder(LongPath(PathOf(relative.left(relative.lastIndexOf('/') + 1) + target)))
                            ? SYMBOLIC_LINK_FLAG_DIRECTORY
                            : 0;
    // The unprivileged flag lets the link be made without elevation where the system allows it.
    if (!::CreateSymbolicLinkW(link.c_str(), to.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return Fail("cannot make link", relative);
    return true;
}

bool CTempTree::SetTime(const QByteArray& relative, qint64 unixSeconds, qint64 nanoseconds)
{
    const std::wstring path = LongPath(relative.isEmpty() ? Path() : PathOf(relative));
    // Backup semantics allow a folder to be opened. FILE_FLAG_OPEN_REPARSE_POINT opens a link
    // itself rather than its target.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Fail("cannot open", relative);
    const qint64 ticks = FileTimeFromUnix(unixSeconds, nanoseconds);
    FILETIME time;
    // The tick count from FileTimeFromUnix is split into the low and high 32-bit halves of a
    // FILETIME.
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<quint64>(ticks) >> 32);
    // The creation time is left alone; the last-access and last-write times are both set.
    const bool ok = ::SetFileTime(handle, nullptr, &time, &time);
    ::CloseHandle(handle);
    return ok || Fail("cannot set time of", relative);
}

bool CTempTree::AddChain(const QByteArray& relative, int depth, const QByteArray& name,
                         const QByteArray& leafFile, qint64 leafSize)
{
    if (!relative.isEmpty() && !AddFolder(relative))
        return false;
    std::wstring path = LongPath(relative.isEmpty() ? Path() : PathOf(relative));
    // Each level appends one backslash and the name, so the "\\?\" path grows with depth without
    // reaching MAX_PATH.
    const std::wstring step = L'\\' + QString::fromUtf8(name).toStdWString();
    for (int i = 0; i < depth; ++i) {
        path += step;
        if (!::CreateDirectoryW(path.c_str(), nullptr) && !IsFolder(path))
            return Fail("cannot make chain folder", name);
    }
    // An empty leafFile makes only the chain of folders.
    if (leafFile.isEmpty())
        return true;
    return MakeSizedFile(path + L'\\' + QString::fromUtf8(leafFile).toStdWString(), leafSize) ||
           Fail("cannot make chain leaf", leafFile);
}
