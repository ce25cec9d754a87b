#pragma once
// The one seam between the drive object and a drive: an open device that runs
// pass-through requests and reports its SCSI address. The SG_IO backend and the
// emulated drive are the two peers behind it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/error_codes.h"
#include "platform/scsi_pass_through_request.h"

namespace quor::platform {

struct ScsiAddress {
  std::uint8_t PortNumber = 0;  // host adapter
  std::uint8_t PathId = 0;      // channel
  std::uint8_t TargetId = 0;
  std::uint8_t Lun = 0;
};

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;

  // Runs one request. `data` is the buffer the request's DataBuffer stands
  // for; its size is at least DataTransferLength. The device writes
  // ScsiStatus and SenseBuffer into the record as the platform does. Returns 0,
  // or an error code when the request itself failed; a SCSI error reported by
  // the drive is not a failure of the request.
  virtual std::uint32_t PassThrough(ScsiPassThroughRequest& request, std::span<std::uint8_t> data) = 0;

  // The address request: nullopt when it fails.
  virtual std::optional<ScsiAddress> GetAddress() = 0;

  // The most bytes one command may carry on this device, as the kernel
  // reports it for the device's queue; 0 when nothing is known to limit it.
  // A longer transfer is refused before it reaches the drive.
  virtual std::uint32_t MaxTransferBytes() { return 0; }

  // Whether the platform itself saw the medium change since this was last
  // asked (on Linux the sr driver's own media-change record, which its polling
  // keeps even when that polling took the drive's unit attention, so that no
  // command of ours ever meets it). False when the platform keeps no record.
  virtual bool MediumChangedSinceLastAsked() { return false; }
};

// What stands for drive letters: which indexes (0 = A:) are CD-ROM drives and
// how each is opened. `readWrite` picks between the two accesses; a device that
// cannot be opened gives null.
class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  virtual bool IsCdRom(int driveIndex) = 0;
  virtual std::unique_ptr<ScsiDevice> Open(int driveIndex, bool readWrite) = 0;
};

}  // namespace quor::platform
