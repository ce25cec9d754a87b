#include "platform/sgio_device.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/scsi_outcome.h"

namespace quor::platform {
namespace {

constexpr std::size_t kSenseBytes = sizeof(ScsiPassThroughRequest::SenseBuffer);

// SG_IO takes its time-out in milliseconds; the record gives seconds. A value
// too large for the field saturates (the kernel then never times it out). A
// time-out of 0 leaves the kernel's own default.
unsigned TimeoutMilliseconds(std::uint32_t seconds) {
  constexpr auto kMax = std::numeric_limits<unsigned>::max();
  if (seconds > kMax / 1000u) return kMax;
  return seconds * 1000u;
}

}  // namespace

int SystemIoctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument) == 0 ? 0 : errno;
}

int SystemMediaChanged(int fd) {
  const int changed = ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT);
  return changed < 0 ? -1 : (changed > 0 ? 1 : 0);
}

bool SgioDevice::MediumChangedSinceLastAsked() { return blockNode_ && mediaChanged_ && mediaChanged_(fd_.Get()) == 1; }

std::uint32_t PassThroughErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case EBADF:
    case ENODEV:
    case ENXIO: return kErrorInvalidHandle;
    case EPERM:
    case EACCES: return kErrorAccessDenied;
    case EINVAL: return kErrorInvalidParameter;
    case ETIMEDOUT: return kErrorSemTimeout;
    case EIO: return kErrorIoDevice;
    case ENOMEM: return kErrorNotEnoughMemory;
    default: return kErrorGenFailure;
  }
}

std::unique_ptr<SgioDevice> SgioDevice::Open(const std::filesystem::path& path, bool readWrite, int* error,
                                             IoctlFunction ioctl) {
  const int flags = (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    if (error) *error = errno;
    return nullptr;
  }
  if (error) *error = 0;
  return std::make_unique<SgioDevice>(std::move(fd), std::move(ioctl));
}

SgioDevice::SgioDevice(UniqueFd fd, IoctlFunction ioctl, std::optional<DeviceNode> node,
                       const std::filesystem::path& sysfsRoot)
    : fd_(std::move(fd)), ioctl_(std::move(ioctl)) {
  if (!ioctl_) ioctl_ = SystemIoctl;
  if (!node) node = DeviceNodeOf(fd_.Get());
  if (node) {
    blockNode_ = node->block;
    if (const std::uint32_t limit = QueryMaxTransferBytes(fd_.Get(), *node, ioctl_, sysfsRoot))
      maxTransferBytes_ = limit;
  }
}

std::uint32_t SgioDevice::PassThrough(ScsiPassThroughRequest& request, std::span<std::uint8_t> data) {
  if (const std::uint32_t invalid = CheckPassThroughRequest(request, data.size())) return invalid;

  // The kernel writes sense into a buffer of our own, so that the record ends
  // up with exactly this command's sense and zeros after it.
  std::array<std::uint8_t, kSenseBytes> sense{};
  std::array<std::uint8_t, sizeof(request.Cdb)> cdb{};
  std::memcpy(cdb.data(), request.Cdb, sizeof(request.Cdb));

  sg_io_hdr header{};
  header.interface_id = 'S';
  header.cmdp = cdb.data();
  header.cmd_len = request.CdbLength;
  header.sbp = sense.data();
  header.mx_sb_len = static_cast<unsigned char>(sense.size());
  header.timeout = TimeoutMilliseconds(request.TimeOutValue);
  header.dxfer_len = request.DataTransferLength;
  if (request.DataTransferLength == 0) {
    // Whatever the direction says, nothing moves.
    header.dxfer_direction = SG_DXFER_NONE;
    header.dxferp = nullptr;
  } else {
    // Data-in 1 reads from the drive; 0, and 2 with data, send to it.
    header.dxfer_direction = request.DataIn == kDataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    header.dxferp = data.data();
  }

  const int error = ioctl_(fd_.Get(), SG_IO, &header);
  if (error != 0) return PassThroughErrorFromErrno(error);

  const std::size_t written = std::min<std::size_t>(header.sb_len_wr, sense.size());
  std::fill(sense.begin() + static_cast<std::ptrdiff_t>(written), sense.end(), std::uint8_t{0});
  request.ScsiStatus = header.status;
  std::memcpy(request.SenseBuffer, sense.data(), sense.size());
  // As the pass-through record does on its own platform, the length comes
  // back as what moved: a drive that sent fewer bytes than asked (2048-byte
  // user data of a data track to a read of 2352-byte frames) says so here,
  // not in the data, which a bounce buffer may have padded with zeros.
  const auto residual = static_cast<std::uint32_t>(std::max(header.resid, 0));
  request.DataTransferLength -= std::min(residual, request.DataTransferLength);
  if (const std::uint32_t transport = ErrorFromTransport(header.host_status, header.driver_status)) return transport;
  return ErrorFromCompletion(header.status, std::span<const std::uint8_t>(sense.data(), written));
}

std::optional<ScsiAddress> SgioDevice::GetAddress() {
  // GET_IDLUN fills two ints: target, lun, channel and the host number's low
  // byte packed into the first, bits 0-7, 8-15, 16-23 and 24-31.
  int idLun[2] = {0, 0};
  if (ioctl_(fd_.Get(), SCSI_IOCTL_GET_IDLUN, idLun) != 0) return std::nullopt;
  const auto packed = static_cast<std::uint32_t>(idLun[0]);
  ScsiAddress address;
  address.TargetId = static_cast<std::uint8_t>(packed & 0xff);
  address.Lun = static_cast<std::uint8_t>((packed >> 8) & 0xff);
  address.PathId = static_cast<std::uint8_t>((packed >> 16) & 0xff);
  address.PortNumber = static_cast<std::uint8_t>((packed >> 24) & 0xff);
  int hostNumber = 0;
  if (ioctl_(fd_.Get(), SCSI_IOCTL_GET_BUS_NUMBER, &hostNumber) == 0) {
    address.PortNumber = static_cast<std::uint8_t>(hostNumber & 0xff);
  }
  return address;
}

}  // namespace quor::platform
