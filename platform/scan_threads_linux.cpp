#include "platform/scan_threads.h"

#include <cctype>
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

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string WholeFile(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// A disk a hypervisor provides: virtio ("vd*") and Xen ("xvd*") block devices, and disks whose
// vendor or model names a hypervisor.
bool IsVirtualDisk(const fs::path& device)
{
    const std::string name = device.filename().string();
    if (name.compare(0, 2, "vd") == 0 || name.compare(0, 3, "xvd") == 0)
        return true;
    const std::string identity =
        Lowered(WholeFile(device / "device" / "vendor") + ' ' + WholeFile(device / "device" / "model"));
    for (const char* hypervisor : {"qemu", "vbox", "virtualbox", "vmware", "virtual disk", "msft", "xen",
                                   "bochs", "parallels", "hyper-v"}) {
        if (identity.find(hypervisor) != std::string::npos)
            return true;
    }
    return false;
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
    const std::string name = device.filename().string();
    if (name.compare(0, 2, "sr") == 0 || FirstWord(device / "device" / "type") == "5")
        return true;
    // Disks of a virtual machine often claim to rotate, whatever the storage behind them is.
    if (IsVirtualDisk(device))
        return false;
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
