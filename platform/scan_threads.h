#pragma once
// How many threads a scan of a folder should use: a second thread lists folders ahead, which
// pays off only when the device answers several requests at once and there is a core to spare.
// Plain C++ (paths as file-system bytes, UTF-8 on Windows).

#include <string>

// 1 when the folder at `path` lies on a rotational or optical device, or the machine has one
// core; otherwise 2 (also when the device cannot be told).
int PreferredScanThreads(const std::string& path);

#ifndef _WIN32
// Whether sysfs (under sysRoot, "/sys" except in tests) calls the block device major:minor, or
// the disk a partition belongs to, rotational or optical. False for what is no block device
// (tmpfs, network and other virtual file systems), and for the disks of a virtual machine
// (virtio "vd*", Xen "xvd*", a vendor or model naming a hypervisor), which often claim to
// rotate whatever storage lies behind them.
bool IsRotationalDevice(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");
#endif
