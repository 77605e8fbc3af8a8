#include "platform/scan_threads.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;

std::string FirstWord(const fs::path& file)
{
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

bool IsRotationalDevice(unsigned major, unsigned minor, const std::string& sysRoot)
{
    std::error_code error;
    // /sys/dev/block/MAJ:MIN links to the device's folder; a partition's sits inside its disk's.
    const std::string number = std::to_string(major) + ':' + std::to_string(minor);
    fs::path device = fs::canonical(fs::path(sysRoot) / "dev" / "block" / number, error);
    if (error)
        return false;
    if (fs::exists(device / "partition", error))
        device = device.parent_path();
    // Optical drives: the SCSI CD-ROM driver's names, or the SCSI type of a CD/DVD device.
    if (device.filename().string().compare(0, 2, "sr") == 0 || FirstWord(device / "device" / "type") == "5")
        return true;
    return FirstWord(device / "queue" / "rotational") == "1";
}

int PreferredScanThreads(const std::string& path)
{
    if (std::thread::hardware_concurrency() <= 1)
        return 1;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && IsRotationalDevice(major(st.st_dev), minor(st.st_dev)))
        return 1;
    return 2;
}
