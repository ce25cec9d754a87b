#include "platform/sgio_device.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quor::platform {
namespace {

// SCSI status byte and sense data (SPC).
// Bits 0, 6 and 7 of the status byte are reserved.
constexpr std::uint8_t kStatusMask = 0x3e;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kSenseKeyUnitAttention = 0x06;
constexpr std::uint8_t kAscMediumMayHaveChanged = 0x28;

// The host byte of a completed command (the kernel's DID_* values).
constexpr unsigned kHostOk = 0x00;
constexpr unsigned kHostNoConnect = 0x01;
constexpr unsigned kHostTimeOut = 0x03;
constexpr unsigned kHostBadTarget = 0x04;

// The driver byte; its high nibble holds suggestions, not errors.
constexpr unsigned kDriverMask = 0x0f;
constexpr unsigned kDriverOk = 0x00;
constexpr unsigned kDriverTimeout = 0x06;
constexpr unsigned kDriverSense = 0x08;

constexpr std::size_t kSenseBytes = sizeof(ScsiPassThroughRequest::SenseBuffer);

// Sense key and additional sense code, in the fixed (70h/71h) or the
// descriptor (72h/73h) format. nullopt when the bytes hold neither.
struct SenseCode {
  std::uint8_t key;
  std::uint8_t asc;
};

std::optional<SenseCode> ParseSense(std::span<const std::uint8_t> sense) {
  if (sense.empty()) return std::nullopt;
  const std::uint8_t responseCode = sense[0] & 0x7f;
  if ((responseCode == 0x70 || responseCode == 0x71) && sense.size() > 12) {
    return SenseCode{static_cast<std::uint8_t>(sense[2] & 0x0f), sense[12]};
  }
  if ((responseCode == 0x72 || responseCode == 0x73) && sense.size() > 2) {
    return SenseCode{static_cast<std::uint8_t>(sense[1] & 0x0f), sense[2]};
  }
  return std::nullopt;
}

// SG_IO takes its time-out in milliseconds; the record gives seconds. A value
// too large for the field saturates (the kernel then never times it out). A
// time-out of 0 leaves the kernel's own default.
unsigned TimeoutMilliseconds(std::uint32_t seconds) {
  constexpr auto kMax = std::numeric_limits<unsigned>::max();
  if (seconds > kMax / 1000u) return kMax;
  return seconds * 1000u;
}

std::uint32_t ErrorFromCompletion(const sg_io_hdr& header, std::span<const std::uint8_t> sense) {
  switch (header.host_status) {
    case kHostOk:
      break;
    case kHostNoConnect:
    case kHostBadTarget:
      return kErrorInvalidHandle;
    case kHostTimeOut:
      return kErrorSemTimeout;
    default:
      return kErrorIoDevice;
  }
  switch (header.driver_status & kDriverMask) {
    case kDriverOk:
    case kDriverSense:
      break;
    case kDriverTimeout:
      return kErrorSemTimeout;
    default:
      return kErrorIoDevice;
  }
  if ((header.status & kStatusMask) == kStatusCheckCondition) {
    const auto code = ParseSense(sense);
    if (code && code->key == kSenseKeyUnitAttention && code->asc == kAscMediumMayHaveChanged) {
      return kErrorMediaChanged;
    }
  }
  return kErrorSuccess;
}

}  // namespace

int SystemIoctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument) == 0 ? 0 : errno;
}

std::uint32_t PassThroughErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case EBADF:
    case ENODEV:
    case ENXIO:
      return kErrorInvalidHandle;
    case EPERM:
    case EACCES:
      return kErrorAccessDenied;
    case EINVAL:
      return kErrorInvalidParameter;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case EIO:
      return kErrorIoDevice;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorGenFailure;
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

SgioDevice::SgioDevice(UniqueFd fd, IoctlFunction ioctl) : fd_(std::move(fd)), ioctl_(std::move(ioctl)) {
  if (!ioctl_) ioctl_ = SystemIoctl;
}

std::uint32_t SgioDevice::PassThrough(ScsiPassThroughRequest& request, std::span<std::uint8_t> data) {
  if (request.CdbLength == 0 || request.CdbLength > sizeof(request.Cdb)) return kErrorInvalidParameter;
  if (request.DataIn > kDataUnspecified) return kErrorInvalidParameter;
  if (data.size() < request.DataTransferLength) return kErrorInvalidParameter;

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
  return ErrorFromCompletion(header, std::span<const std::uint8_t>(sense.data(), written));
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
