#include "platform/mount_table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Major number of the SCSI CD-ROM driver (sr0, sr1, ...), as it starts sysfs "dev".
constexpr std::string_view kOpticalMajorPrefix = "11:";
// SCSI peripheral type of a CD/DVD device in sysfs device/type.
constexpr const char* kScsiTypeRom = "5";

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// An absolute path with "//", "." and ".." folded away and no trailing '/'; none for a path
// that is not absolute.
std::optional<std::string> NormalisePath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? std::string("/") : result;
}

// Whether the normalised path lies on or below the normalised mount point.
bool MountContains(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// The first line of a small sysfs attribute without its line end; empty when unreadable.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string value;
    if (!in || !std::getline(in, value))
        return {};
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

}  // namespace

std::string UnescapeMountField(std::string_view field)
{
    std::string result;
    result.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                result += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        result += field[i];
    }
    return result;
}

bool ParseMountInfoLine(std::string_view line, CMountEntry& out)
{
    const std::vector<std::string_view> fields = SplitFields(line);
    // id, parent id, major:minor, root, mount point, mount options, optional fields..., "-",
    // file system type, mount source, super-block options.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 2 >= fields.size() || fields[2].find(':') == std::string_view::npos)
        return false;
    out.mountPoint = UnescapeMountField(fields[4]);
    out.fsType = UnescapeMountField(fields[separator + 1]);
    out.device = UnescapeMountField(fields[separator + 2]);
    return !out.mountPoint.empty() && out.mountPoint.front() == '/';
}

std::vector<CMountEntry> ReadMountTable()
{
    std::vector<CMountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    CMountEntry entry;
    while (std::getline(in, line)) {
        if (ParseMountInfoLine(line, entry))
            mounts.push_back(entry);
    }
    return mounts;
}

std::string ResolveDeviceName(const std::string& device)
{
    std::string resolved = device;
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(device.c_str(), nullptr), &std::free);
    if (real)
        resolved = real.get();
    const std::size_t slash = resolved.rfind('/');
    return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

CDeviceKind ProbeBlockDevice(const std::string& name, const std::string& sysRoot)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return DEVICE_UNKNOWN;
    std::error_code error;
    // /sys/class/block/<name> links to the device's folder under /sys/devices; a partition's
    // folder sits inside its disk's folder and carries a "partition" attribute.
    fs::path disk = fs::canonical(fs::path(sysRoot) / "class" / "block" / name, error);
    if (error)
        return DEVICE_UNKNOWN;
    if (fs::exists(disk / "partition", error))
        disk = disk.parent_path();

    const std::string number = ReadAttribute(disk / "dev");  // "major:minor"
    if (number.compare(0, kOpticalMajorPrefix.size(), kOpticalMajorPrefix) == 0)
        return DEVICE_OPTICAL;
    if (ReadAttribute(disk / "device" / "type") == kScsiTypeRom)
        return DEVICE_OPTICAL;

    const std::string removable = ReadAttribute(disk / "removable");
    if (removable == "1")
        return DEVICE_REMOVABLE;
    if (removable == "0")
        return DEVICE_FIXED;
    return DEVICE_UNKNOWN;
}

std::optional<std::string> ChooseEjectDevice(const std::string& path, const std::vector<CMountEntry>& mounts,
                                             const CDeviceProbe& probe)
{
    const std::optional<std::string> target = NormalisePath(path);
    if (!target || *target == "/")
        return std::nullopt;

    const CMountEntry* holder = nullptr;
    std::size_t holderLength = 0;
    for (const CMountEntry& mount : mounts) {
        const std::optional<std::string> mountPoint = NormalisePath(mount.mountPoint);
        if (!mountPoint || !MountContains(*mountPoint, *target))
            continue;
        // ">=": of mounts stacked on one point the last one listed is the visible one.
        if (!holder || mountPoint->size() >= holderLength) {
            holder = &mount;
            holderLength = mountPoint->size();
        }
    }
    // The system root is never ejected, whatever it sits on.
    if (!holder || holderLength <= 1)
        return std::nullopt;
    // Network shares and pseudo file systems have no device node.
    if (holder->device.compare(0, 5, "/dev/") != 0)
        return std::nullopt;

    const CDeviceKind kind = probe(holder->device);
    if (kind == DEVICE_REMOVABLE || kind == DEVICE_OPTICAL)
        return holder->device;
    return std::nullopt;
}
