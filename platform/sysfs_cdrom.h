#pragma once
// What the kernel says about CD-ROM devices, read from sysfs. The sysfs root
// is a parameter so that tests can lay out a directory of their own.
#include <filesystem>
#include <string>
#include <vector>

namespace quor::platform {

inline constexpr const char* kSysfsRoot = "/sys";

// The names of the CD-ROM block devices, sr0, sr1, ..., found under
// ROOT/class/block, in numeric order (sr2 before sr10).
std::vector<std::string> ListCdRomDevices(const std::filesystem::path& sysfsRoot);

// Whether `devicePath` names a block or character device whose SCSI device
// type (ROOT/dev/block/MAJ:MIN/device/type, or dev/char/...) is 5, a CD/DVD
// drive, or 4, a write-once drive, which the kernel's CD-ROM driver serves
// as well.
bool IsCdRomDevice(const std::filesystem::path& devicePath, const std::filesystem::path& sysfsRoot);

}  // namespace quor::platform
