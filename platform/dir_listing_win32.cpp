// Win32 directory listing: FindFirstFileExW / FindNextFileW on "\\?\" paths, so that neither
// depth nor path length is limited by MAX_PATH. Entries come in the order the system lists them;
// "." and ".." are left out, and every other name beginning with '.' too unless hidden names are
// asked for; a stop ends the listing where it is; FILE_ATTRIBUTE_DIRECTORY alone decides what is a folder,
// and a folder that is a reparse point (junction, symbolic link, mount point) is reported but
// never entered. Paths and names cross the interface as UTF-8.
#include "platform/dir_listing.h"
#include "platform/system_error.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// "\\?\" form of a folder path, without a trailing backslash; empty when it has none.
std::wstring LongFolderPath(const std::string& path)
{
    std::wstring wide = WideFromUtf8(path);
    if (wide.rfind(L"\\\\?\\", 0) != 0) {
        // "C:" alone is the root of drive C, not its current folder.
        if (wide.size() == 2 && wide[1] == L':')
            wide += L'\\';
        const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (n == 0)
            return {};
        std::wstring full(n, L'\0');
        const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
        if (written == 0 || written >= n)
            return {};
        full.resize(written);
        if (full.rfind(L"\\\\", 0) == 0)
            wide = L"\\\\?\\UNC\\" + full.substr(2);
        else
            wide = L"\\\\?\\" + full;
    }
    while (!wide.empty() && wide.back() == L'\\')
        wide.pop_back();
    return wide;
}

// One level of a walk: its open search and the entry it holds.
struct CFrame {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::wstring path;          // "\\?\" path of the folder, no trailing backslash
    WIN32_FIND_DATAW data{};    // the entry FindFirstFileExW / FindNextFileW returned last
    bool pending = false;       // data holds an entry not handed out yet
    bool handedFolder = false;  // the entry handed out last is a folder that may be entered
    std::string name;           // UTF-8 name of the entry handed out last

    void Close()
    {
        if (find != INVALID_HANDLE_VALUE)
            ::FindClose(find);
        find = INVALID_HANDLE_VALUE;
        pending = false;
    }
};

// Opens the listing of frame.path; false when it cannot be listed.
bool Open(CFrame& frame)
{
    const std::wstring pattern = frame.path + L"\\*";
    frame.find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &frame.data, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
    frame.pending = frame.find != INVALID_HANDLE_VALUE;
    frame.handedFolder = false;
    // The root of an empty drive lists nothing at all, not even "." and "..".
    return frame.pending || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

class CWin32Walk final : public CDirectoryWalk {
public:
    explicit CWin32Walk(const CWalkOptions& options) : m_options(options) {}

    ~CWin32Walk() override
    {
        for (const auto& frame : m_frames)
            frame->Close();
    }

    bool Start(std::wstring path)
    {
        m_frames.push_back(std::make_unique<CFrame>());
        m_frames[0]->path = std::move(path);
        return Open(*m_frames[0]);
    }

    bool NextEntry(CDirEntry& entry) override
    {
        CFrame& frame = *m_frames[m_nDepth];
        frame.handedFolder = false;
        for (;;) {
            if (Stopped()) {
                frame.Close();
                return false;
            }
            if (!frame.pending) {
                // ERROR_NO_MORE_FILES ends a complete listing; any other error ends it early.
                if (frame.find == INVALID_HANDLE_VALUE || !::FindNextFileW(frame.find, &frame.data)) {
                    frame.Close();
                    return false;
                }
            }
            frame.pending = false;
            const WIN32_FIND_DATAW& data = frame.data;
            const wchar_t* raw = data.cFileName;
            if (raw[0] == L'\0' || (raw[0] == L'.' && (!m_options.hidden || raw[1] == L'\0' ||
                                                        (raw[1] == L'.' && raw[2] == L'\0'))))
                continue;
            const int length = ::WideCharToMultiByte(CP_UTF8, 0, data.cFileName, -1, nullptr, 0, nullptr, nullptr);
            frame.name.resize(static_cast<std::size_t>(length > 0 ? length : 1));
            ::WideCharToMultiByte(CP_UTF8, 0, data.cFileName, -1, frame.name.data(), length, nullptr, nullptr);
            frame.name.resize(frame.name.size() - 1);  // the terminator stays behind the string
            const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            frame.handedFolder = folder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            entry.name = frame.name.c_str();
            entry.nameLength = frame.name.size();
            entry.isFolder = folder;
            entry.size = folder ? 0
                                : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                                            data.nFileSizeLow);
            entry.time = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime);
            return true;
        }
    }

    bool EnterFolder(const CDirEntry& folder) override
    {
        const CFrame& parent = *m_frames[m_nDepth];
        if (!parent.handedFolder || folder.name != parent.name.c_str())
            return false;
        if (m_frames.size() == m_nDepth + 1)
            m_frames.push_back(std::make_unique<CFrame>());  // before anything changes: may throw
        CFrame& child = *m_frames[m_nDepth + 1];
        child.path = parent.path + L'\\' + parent.data.cFileName;
        if (!Open(child))
            return false;
        ++m_nDepth;
        return true;
    }

    void LeaveFolder() override
    {
        if (m_nDepth == 0)
            return;
        m_frames[m_nDepth]->Close();
        --m_nDepth;
    }

private:
    bool Stopped() const { return m_options.stop && m_options.stop->load(std::memory_order_relaxed); }

    CWalkOptions m_options;
    std::vector<std::unique_ptr<CFrame>> m_frames;  // reused level by level; m_frames[m_nDepth] is current
    std::size_t m_nDepth = 0;
};

class CWin32Lister final : public CDirectoryLister {
public:
    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions& options,
                                              std::string* reason) const override
    {
        std::wstring folder = LongFolderPath(path);
        auto walk = std::make_unique<CWin32Walk>(options);
        if (folder.empty() || !walk->Start(std::move(folder))) {
            if (reason)
                *reason = SystemErrorText(static_cast<int>(::GetLastError())).toStdString();
            return nullptr;
        }
        return walk;
    }
};

}  // namespace

const CDirectoryLister& PlatformDirectoryLister()
{
    static const CWin32Lister lister;
    return lister;
}
