/*
 * Works out how many bytes one command may carry, as the smaller of the driver's BLKSECTGET answer
 * and a bound made from the queue's segment count in sysfs. The kind of node decides both the unit
 * of the answer and the sysfs path. If one limit is missing the other stands alone; 0 means
 * neither is known, and SgioDevice then keeps its default.
 */
#include "platform/transfer_limit.h"

#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

namespace quor::platform {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kPageBytes = 4096;

std::optional<std::uint32_t> ReadNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  unsigned long long value = 0;
  if (!(in >> value) || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string NodeName(const DeviceNode& node) { return std::to_string(node.major) + ":" + std::to_string(node.minor); }

// BLKSECTGET in bytes: the block layer writes an unsigned short of sectors,
// the sg driver an int of bytes. Both land at the start of `answer`.
std::optional<std::uint64_t> SectorLimitBytes(int fd, const DeviceNode& node,
                                              const IoctlFunction& ioctl) {
  int answer = 0;
  if (ioctl(fd, BLKSECTGET, &answer) != 0) return std::nullopt;
  std::uint64_t bytes = 0;
  if (node.block) {
    std::uint16_t sectors = 0;
    // Copying the first two bytes picks what the block layer wrote on either byte order; 240
    // sectors then give 122880 bytes.
    std::memcpy(&sectors, &answer, sizeof sectors);
    bytes = sectors * kSectorBytes;
  } else {
    if (answer <= 0) return std::nullopt;
    bytes = static_cast<std::uint64_t>(answer);
  }
  if (bytes == 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<DeviceNode> DeviceNodeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) return std::nullopt;
  return DeviceNode{S_ISBLK(st.st_mode), ::major(st.st_rdev), ::minor(st.st_rdev)};
}

std::optional<std::uint32_t> QueueMaxSegments(const DeviceNode& node, const std::filesystem::path& sysfsRoot) {
  if (node.block) return ReadNumber(sysfsRoot / "dev" / "block" / NodeName(node) / "queue" / "max_segments");
  // An sg node has no queue folder of its own; the block device bound to the
  // same SCSI device shares its queue.
  std::error_code error;
  const std::filesystem::path blocks = sysfsRoot / "dev" / "char" / NodeName(node) / "device" / "block";
  // A missing folder sets `error` and yields the end iterator, so the loop body never runs.
  for (const auto& entry : std::filesystem::directory_iterator(blocks, error)) {
    if (auto segments = ReadNumber(entry.path() / "queue" / "max_segments")) return segments;
  }
  return std::nullopt;
}

std::uint32_t QueryMaxTransferBytes(int fd, const DeviceNode& node,
                                    const IoctlFunction& ioctl,
                                    const std::filesystem::path& sysfsRoot) {
  std::optional<std::uint64_t> limit = SectorLimitBytes(fd, node, ioctl);
  if (const auto segments = QueueMaxSegments(node, sysfsRoot); segments && *segments > 1) {
    // A buffer that starts inside a page touches one page more than its size suggests, so one
    // segment is held back: 128 segments allow 127 * 4096 = 520192 bytes. The test for more than 1
    // keeps 0 from wrapping around and 1 from giving a limit of zero.
    const std::uint64_t bySegments = (std::uint64_t{*segments} - 1) * kPageBytes;
    limit = limit ? std::min(*limit, bySegments) : bySegments;
  }
  if (!limit) return 0;
  // The segment bound can exceed 32 bits, so it is capped before the cast could truncate it.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*limit, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace quor::platform
