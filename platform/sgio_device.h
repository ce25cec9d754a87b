#pragma once
// The Linux backend of the pass-through: an open CD-ROM block device (/dev/srN)
// that runs each request as one ioctl(SG_IO) and reports the kernel's SCSI id
// as its address.
//
// How a request's outcome becomes the platform's error code:
//
//   ioctl fails, errno EBADF, ENODEV, ENXIO   6 (the device went away)
//   ioctl fails, errno EPERM, EACCES          5 (access denied: the kernel
//                                               refused the command to this
//                                               opener)
//   ioctl fails, errno EINVAL                 87
//   ioctl fails, errno ETIMEDOUT              121
//   ioctl fails, errno EIO                    1117
//   ioctl fails, errno ENOMEM                 8
//   ioctl fails, any other errno              31
//   host status DID_NO_CONNECT, DID_BAD_TARGET 6 (the target is gone or offline)
//   host status DID_TIME_OUT                  121
//   any other nonzero host status             1117 (the command never completed
//                                               at the drive)
//   driver status DRIVER_TIMEOUT              121
//   any other driver status but DRIVER_SENSE  1117
//   CHECK CONDITION, UNIT ATTENTION, ASC 28h  1110 (the medium may have changed)
//   anything else                             0: the drive answered, and its
//                                               status and sense are in the
//                                               record
//
// The pass-through checks, the transport table and the 28h mapping are the
// shared ones of platform/scsi_outcome.h.
//
// Whenever the ioctl itself ran, ScsiStatus and the 32-byte SenseBuffer of the
// record hold what this command returned (sense bytes past those the drive
// wrote are zero), also when the code is nonzero. Nothing else in the record
// changes, so a request can be sent again as it stands.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/scsi_device.h"
#include "platform/transfer_limit.h"
#include "platform/unique_fd.h"

namespace quor::platform {

// The real ioctl(2).
int SystemIoctl(int fd, unsigned long request, void* argument);

// Asks the sr driver whether the medium changed since the last such question
// (ioctl CDROM_MEDIA_CHANGED): 1 changed, 0 not, -1 when it cannot say.
using MediaChangedFunction = std::function<int(int fd)>;
int SystemMediaChanged(int fd);

// The platform's code for an errno of a failed pass-through ioctl (table above).
std::uint32_t PassThroughErrorFromErrno(int error);

class SgioDevice final : public ScsiDevice {
 public:
  // Opens `path` with O_RDWR or O_RDONLY, non-blocking (so that a drive without
  // a disc still opens) and close-on-exec. Null when open(2) fails; its errno
  // goes to `error` when given.
  static std::unique_ptr<SgioDevice> Open(const std::filesystem::path& path, bool readWrite, int* error = nullptr,
                                          IoctlFunction ioctl = SystemIoctl);

  // Takes over an open descriptor and asks the kernel at once how much one
  // command may carry (platform/transfer_limit.h). `node` is the descriptor's
  // own (fstat) unless a test gives one; `sysfsRoot` is where the queue's
  // folder is looked for.
  explicit SgioDevice(UniqueFd fd, IoctlFunction ioctl = SystemIoctl, std::optional<DeviceNode> node = std::nullopt,
                      const std::filesystem::path& sysfsRoot = "/sys");

  // The record's CdbLength (1 to 16), DataIn (0, 1 or 2) and a `data` span of
  // at least DataTransferLength bytes are checked first; a request that breaks
  // them gives 87 without reaching the kernel. The record's own DataBuffer
  // field is not used: `data` is the buffer.
  std::uint32_t PassThrough(ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override;

  // SCSI_IOCTL_GET_IDLUN for channel, target and lun; SCSI_IOCTL_GET_BUS_NUMBER
  // for the host number (the port). When only the second fails, the port is
  // the host number's low byte that GET_IDLUN also carries. Null when
  // GET_IDLUN fails.
  std::optional<ScsiAddress> GetAddress() override;

  // The kernel's limit for this device's queue, learnt at open. Never 0: when
  // the kernel does not say, kSafeTransferBytes (52 frames), which every kind
  // of drive measured takes.
  std::uint32_t MaxTransferBytes() override { return maxTransferBytes_; }

  // On a block node (/dev/srN), the sr driver's record of media changes
  // (SystemMediaChanged); an sg node keeps none and answers false.
  bool MediumChangedSinceLastAsked() override;
  // Tests put a fake record here.
  void SetMediaChangedFunction(MediaChangedFunction function) { mediaChanged_ = std::move(function); }

  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  IoctlFunction ioctl_;
  std::uint32_t maxTransferBytes_ = kSafeTransferBytes;
  bool blockNode_ = false;
  MediaChangedFunction mediaChanged_ = SystemMediaChanged;
};

}  // namespace quor::platform
