#pragma once
// How much one SCSI command may carry through an open CD-ROM node, as the
// kernel reports it for the device's queue. A longer SG_IO transfer is refused
// (EIO, or EINVAL when the buffer's pages are too scattered) before it reaches
// the drive, so a sender must split its reads to fit.
//
// The answer comes from two places: BLKSECTGET on the descriptor (on a block
// node such as /dev/srN an unsigned short counting 512-byte sectors, on an sg
// node an int counting bytes) and the queue's max_segments in sysfs, since a
// user buffer is mapped page by page and may start inside a page: (segments -
// 1) × 4096 bytes always fit. The sg reserve size (SG_GET_RESERVED_SIZE) is
// not used: any opener can change it and SG_IO on a block node ignores it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace quor::platform {

// Runs one ioctl: 0 on success, else the errno it failed with. Tests put a
// fake here to see the sg_io_hdr that is built and to answer it.
using IoctlFunction = std::function<int(int fd, unsigned long request, void* argument)>;

// The size one command is held to when the kernel's limit cannot be learnt:
// 52 raw frames (122,304 bytes), which fits every queue measured (IDE and
// SATA 128 KiB, USB 2.0 mass storage 120 KiB, UAS, virtio, SCSI adapters).
inline constexpr std::uint32_t kSafeTransferBytes = 52 * 2352;

struct DeviceNode {
  bool block = false;  // a block node (/dev/srN); else a character node (/dev/sgN)
  unsigned major = 0;
  unsigned minor = 0;
};

// The node an open descriptor stands for; nullopt for anything but a block or
// character device.
std::optional<DeviceNode> DeviceNodeOf(int fd);

// The kernel's answer for `fd` on `node`, in bytes; 0 when neither BLKSECTGET
// nor sysfs gives one. `ioctl` returns 0 or an errno, as SystemIoctl does;
// `sysfsRoot` is /sys outside tests.
std::uint32_t QueryMaxTransferBytes(int fd, const DeviceNode& node,
                                    const IoctlFunction& ioctl,
                                    const std::filesystem::path& sysfsRoot);

// The queue's max_segments under `sysfsRoot` for `node`: /dev/block/MAJ:MIN/queue
// for a block node, the block device of the same SCSI device for an sg node.
std::optional<std::uint32_t> QueueMaxSegments(const DeviceNode& node, const std::filesystem::path& sysfsRoot);

}  // namespace quor::platform
