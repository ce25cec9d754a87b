#pragma once
// The CD-ROM devices of the drive map that could not be opened, and why. A
// drive that cannot be opened is left out of the manager's list without a
// word; this record keeps the reason (the system's error text and, for a
// refused permission, the group that would give access), says it once per
// device where the host logs, and hands it to whoever lists the drives
// (quor-list-drives in its own process, the server's clients over D-Bus).
//
// A drive object opens read-write first and read-only when that fails, so a
// device counts as failed only when its read-only open fails; any open that
// succeeds clears it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scsi_device.h"

namespace quor::drives {

struct OpenFailure {
  char letter = 0;     // 'D'
  std::string device;  // "/dev/sr0"
  std::string reason;  // platform::DeviceAccessProblem's text

  // "D: cannot open /dev/sr0: REASON", as the log and the listings say it.
  std::string Describe() const;
};

// Opens the SG_IO device at `path` for drive `letter` and keeps the outcome.
std::unique_ptr<platform::ScsiDevice> OpenDeviceNode(char letter, const std::filesystem::path& path, bool readWrite);

// The devices whose last open failed, in letter order.
std::vector<OpenFailure> OpenFailures();

// Forgets every failure, and what was logged (tests).
void ClearOpenFailures();

// Where a failure is said when it is new (a device not failed before, or
// failing for another reason), for as long as the object lives: the host puts
// its event log here while it runs. Without one nothing is logged.
class OpenFailureLog {
 public:
  explicit OpenFailureLog(std::function<void(std::string_view)> log);
  ~OpenFailureLog();
  OpenFailureLog(const OpenFailureLog&) = delete;
  OpenFailureLog& operator=(const OpenFailureLog&) = delete;
};

}  // namespace quor::drives
