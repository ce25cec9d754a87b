#pragma once
// Why a device node could not be opened, in words a person can act on: the
// system's text for the error, and for a refused permission the group that
// owns the node and would give access (or that only its owner may open it),
// whether the user running this process is in that group, and what to do.
#include <filesystem>
#include <string>

namespace quor::platform {

// The reason `path` could not be opened, from the errno of open(2). For
// EACCES and EPERM the node's owner, group and mode are read (stat, getgrgid,
// getpwuid) and compared with this process's user and groups, for instance
//
//   Permission denied: the device belongs to group cdrom (crw-rw----), which
//   user alice is not in; add the user to it (sudo usermod -aG cdrom alice)
//   and log in again
//
// (one line). Never empty.
std::string DeviceAccessProblem(const std::filesystem::path& path, int error);

}  // namespace quor::platform
