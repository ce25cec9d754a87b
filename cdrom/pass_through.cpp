// Every command of the drive object reaches the drive here, with one recovery
// from a media change or a lost handle.
#include "cdrom/cd_rom.h"

namespace quor {
namespace {

// The recovery re-initialises the drive with commands that are themselves sent
// with recovery enabled. A recovery is never started while another is running:
// a drive that keeps reporting media changes then costs one re-initialisation
// per command, instead of recursing without end.
constexpr int kMaxRecoveryDepth = 1;

}  // namespace

std::uint32_t CCD_Rom::ExecutePassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data,
                                          std::uint32_t requestSize, bool noRetry) {
  // Only whole records are sent: a size other than the record's would make the
  // platform read past the caller's record.
  if (requestSize != platform::kScsiPassThroughRequestSize) return platform::kErrorInvalidParameter;
  // No handle (the last open failed, for instance the re-open of a recovery
  // while the drive was gone) answers as a dead one does: a lost handle, which
  // the recovery below opens afresh, so the drive comes back once it is there.
  const std::uint32_t error =
      m_DeviceHandle ? m_DeviceHandle->PassThrough(request, data) : platform::kErrorInvalidHandle;
  if (error == platform::kErrorSuccess || noRetry) return error;

  if (error != platform::kErrorMediaChanged && error != platform::kErrorInvalidHandle) return error;
  if (m_RecoveryDepth >= kMaxRecoveryDepth) return error;
  if (error == platform::kErrorMediaChanged) CloseDevice();

  ++m_RecoveryDepth;
  InitDevice(m_DriveIndex);
  --m_RecoveryDepth;
  return ExecutePassThrough(request, data, requestSize, true);
}

}  // namespace quor
