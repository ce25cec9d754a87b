// quor-tcmu-drive: the emulated drive as a SCSI device of the real kernel.
//
// The kernel's LIO target with the TCM-User backstore (target_core_user)
// hands every SCSI command of a device to a userspace program through a
// command ring shared over /dev/uioN; exported through the loopback fabric
// (tcm_loop), the device is a real /dev/srN and /dev/sgN of the same kernel.
// This program serves such a device with an emulated drive: every CDB goes to
// the drive, and the drive's data, status and fixed-format sense go back as
// they are, so the kernel's own sr and sg drivers and SG_IO sit between a
// client and a drive whose every answer is known.
//
//   quor-tcmu-drive [--config NAME] [--ready FILE] [--change-after-reads N SOURCE2] SOURCE
//
// SOURCE is a drive of the drive map: image:PATH[,options]. NAME is the
// device's dev_config in configfs (default quor-tcmu-drive): the ring served
// is the /sys/class/uio device named tcm-user/<hba>/<device>/NAME. FILE is
// created once the ring is mapped; the LUN must not be linked before, or the
// kernel's first commands wait for the core's time-out. --change-after-reads
// puts the disc of SOURCE2 in the drive once N read commands were answered, as
// a person changing discs would: the tray goes out and in on the new drive,
// which then reports the change itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// glibc's <sys/uio.h> has struct iovec already; the kernel header must not
// declare it again.
#define __LINUX_UIO_H
#define _UAPI__LINUX_UIO_H
// The header is C: one of its inline functions returns an int as an enum,
// which C++ takes only under -fpermissive (set for this file; the warning it
// leaves is in a system header, so it is not shown).
#include <linux/target_core_user.h>

#include "emulated/emulated_drive.h"
#include "platform/error_codes.h"

namespace {

using quor::emulated::DataDirection;
using quor::emulated::DiscImage;
using quor::emulated::DriveAnswer;
using quor::emulated::EmulatedDrive;
using quor::emulated::EmulatedDriveOptions;

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
// One command carries at most 1 MiB on the loopback fabric; the staging
// buffer takes any the ring could hold.
constexpr std::size_t kStagingBytes = 8u << 20;
constexpr std::uint32_t kCommandTimeOutSeconds = 60;

std::atomic<bool> stopRequested{false};
void OnSignal(int) { stopRequested = true; }

// The CDB length the kernel copies for an opcode (its group code).
std::size_t CdbLength(std::uint8_t opcode) {
  static constexpr std::size_t kLengths[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return kLengths[opcode >> 5];
}

// Commands whose data go to the drive; any other data phase is data-in.
bool SendsData(std::uint8_t opcode) {
  switch (opcode) {
    case 0x15:  // MODE SELECT(6)
    case 0x55:  // MODE SELECT(10)
    case 0x2A:  // WRITE(10)
    case 0xAA:  // WRITE(12)
    case 0x3B:  // WRITE BUFFER
    case 0xB6:  // SET STREAMING
      return true;
    default: return false;
  }
}

bool IsRead(std::uint8_t opcode) {
  return opcode == 0xBE || opcode == 0xB9 || opcode == 0x28 || opcode == 0xA8 || opcode == 0xD8 || opcode == 0xD4;
}

void FixedSense(DriveAnswer& answer, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
  answer.status = kStatusCheckCondition;
  answer.sense.fill(0);
  answer.sense[0] = 0x70;
  answer.sense[2] = key;
  answer.sense[7] = 10;
  answer.sense[12] = asc;
  answer.sense[13] = ascq;
}

// The image path of a drive of the drive map's form, image:PATH[,options].
std::optional<std::string> ImagePath(std::string_view source, std::string* error) {
  constexpr std::string_view kPrefix = "image:";
  if (!source.starts_with(kPrefix)) {
    *error = "the drive must be image:PATH[,options]";
    return std::nullopt;
  }
  source.remove_prefix(kPrefix.size());
  return std::string(source.substr(0, source.find(',')));
}

std::shared_ptr<EmulatedDrive> OpenDrive(std::string_view source, std::string* error) {
  const std::optional<std::string> path = ImagePath(source, error);
  if (!path) return nullptr;
  std::optional<EmulatedDriveOptions> options = EmulatedDriveOptions{};
  const std::size_t comma = source.find(',');
  if (comma != std::string_view::npos) options = EmulatedDriveOptions::Parse(source.substr(comma + 1), error);
  if (!options) return nullptr;
  return EmulatedDrive::FromCueSheet(*path, std::move(*options), error);
}

// The drive itself, as a target: the kernel already applied its own rules
// to the command, so none of a handle's are added.
class Drive {
 public:
  bool Load(std::string_view source, std::string* error) {
    drive_ = OpenDrive(source, error);
    return drive_ != nullptr;
  }

  // Puts the disc of `source` in the drive as a person would (tray out, disc
  // in, tray in); the drive then reports the new medium its own way.
  bool ChangeDisc(std::string_view source, std::string* error) {
    const std::optional<std::string> path = ImagePath(source, error);
    if (!path) return false;
    std::optional<DiscImage> disc = DiscImage::Load(*path, error);
    if (!disc) return false;
    if (!drive_->ChangeDisc(std::move(*disc))) {
      *error = "the tray is locked: the disc stays";
      return false;
    }
    return true;
  }

  DriveAnswer Run(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data, bool toDrive) {
    const DataDirection direction = data.empty() ? DataDirection::None
                                    : toDrive    ? DataDirection::Out
                                                 : DataDirection::In;
    DriveAnswer answer = drive_->ExecuteCdb(cdb, direction, data, kCommandTimeOutSeconds);
    // A drive that never answers: what the target core itself answers once
    // its own time-out ends the command.
    if (!answer.answered) FixedSense(answer, 0x02, 0x08, 0x00);
    return answer;
  }

 private:
  std::shared_ptr<EmulatedDrive> drive_;
};

std::string ReadLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The UIO device of the TCM-User device whose dev_config is `config`.
std::optional<std::filesystem::path> FindRing(std::string_view config, std::size_t* mapSize) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/uio", ec)) {
    const std::string name = ReadLine(entry.path() / "name");
    // tcm-user/<hba>/<device>/<config>
    if (!name.starts_with("tcm-user/")) continue;
    const std::size_t device = name.find('/', 9);
    const std::size_t cfg = device == std::string::npos ? device : name.find('/', device + 1);
    if (cfg == std::string::npos || std::string_view(name).substr(cfg + 1) != config) continue;
    *mapSize = std::stoull(ReadLine(entry.path() / "maps/map0/size"), nullptr, 0);
    return std::filesystem::path("/dev") / entry.path().filename();
  }
  return std::nullopt;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class Mapping {
 public:
  Mapping(int fd, std::size_t size)
      : size_(size), base_(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (base_ != MAP_FAILED) munmap(base_, size_);
  }
  bool ok() const { return base_ != MAP_FAILED; }
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(base_); }

 private:
  std::size_t size_;
  void* base_;
};

struct Settings {
  std::string config = "quor-tcmu-drive";
  std::string ready;
  std::string source;
  std::string changeSource;
  unsigned long changeAfterReads = 0;
};

class RingServer {
 public:
  RingServer(std::uint8_t* map, Drive& drive, const Settings& settings)
      : map_(map),
        mailbox_(reinterpret_cast<tcmu_mailbox*>(map)),
        drive_(drive),
        settings_(settings),
        staging_(kStagingBytes) {}

  // Answers every command waiting in the ring; true when there was any.
  bool Drain() {
    bool any = false;
    for (;;) {
      const std::uint32_t head = __atomic_load_n(&mailbox_->cmd_head, __ATOMIC_ACQUIRE);
      const std::uint32_t tail = mailbox_->cmd_tail;
      if (head == tail) break;
      auto* entry = reinterpret_cast<tcmu_cmd_entry*>(map_ + mailbox_->cmdr_off + tail);
      const std::uint32_t length = tcmu_hdr_get_len(entry->hdr.len_op);
      const int op = tcmu_hdr_get_op(entry->hdr.len_op);
      if (op == TCMU_OP_CMD)
        Answer(*entry);
      else if (op != TCMU_OP_PAD && op != TCMU_OP_TMR)
        entry->hdr.uflags |= TCMU_UFLAG_UNKNOWN_OP;
      __atomic_store_n(&mailbox_->cmd_tail, (tail + length) % mailbox_->cmdr_size, __ATOMIC_RELEASE);
      any = true;
    }
    return any;
  }

 private:
  // The entry is packed: its pieces are copied out rather than pointed at.
  static std::vector<iovec> Iovecs(const tcmu_cmd_entry& entry) {
    std::vector<iovec> pieces(entry.req.iov_cnt);
    const auto* first = reinterpret_cast<const std::uint8_t*>(&entry) + offsetof(tcmu_cmd_entry, req.iov);
    std::memcpy(pieces.data(), first, pieces.size() * sizeof(iovec));
    return pieces;
  }
  std::uint8_t* At(const iovec& piece) { return map_ + reinterpret_cast<std::uintptr_t>(piece.iov_base); }

  void Answer(tcmu_cmd_entry& entry) {
    const std::uint8_t* cdbStart = map_ + entry.req.cdb_off;
    const std::span<const std::uint8_t> cdb(cdbStart, CdbLength(cdbStart[0]));
    const std::uint8_t opcode = cdb[0];
    const std::vector<iovec> pieces = Iovecs(entry);
    std::size_t capacity = 0;
    for (const iovec& piece : pieces) capacity += piece.iov_len;
    capacity = std::min(capacity, staging_.size());
    const std::span<std::uint8_t> data(staging_.data(), capacity);
    const bool toDrive = SendsData(opcode);
    if (toDrive) {
      std::size_t at = 0;
      for (const iovec& piece : pieces) {
        const std::size_t n = std::min(piece.iov_len, capacity - at);
        std::memcpy(data.data() + at, At(piece), n);
        at += n;
      }
    } else {
      // What the drive does not write reads as zeros, never an earlier answer.
      std::fill(data.begin(), data.end(), 0);
    }

    const DriveAnswer answer = drive_.Run(cdb, data, toDrive);

    // The data the drive wrote, and how much: with CHECK CONDITION too (a
    // medium error delivers the frames before the bad one), so the kernel
    // sets the residual from it.
    if (!toDrive && capacity > 0) {
      std::size_t left = std::min<std::size_t>(answer.transferred, capacity), at = 0;
      for (const iovec& piece : pieces) {
        if (left == 0) break;
        const std::size_t n = std::min(piece.iov_len, left);
        std::memcpy(At(piece), data.data() + at, n);
        at += n;
        left -= n;
      }
      entry.hdr.uflags |= TCMU_UFLAG_READ_LEN;
      entry.rsp.read_len = static_cast<std::uint32_t>(std::min<std::size_t>(answer.transferred, capacity));
    }
    entry.rsp.scsi_status = answer.status;
    if (answer.status == kStatusCheckCondition) {
      std::memset(entry.rsp.sense_buffer, 0, sizeof entry.rsp.sense_buffer);
      std::memcpy(entry.rsp.sense_buffer, answer.sense.data(),
                  std::min(answer.sense.size(), sizeof entry.rsp.sense_buffer));
    }

    if (IsRead(opcode) && answer.status == kStatusGood && !settings_.changeSource.empty() &&
        ++readsAnswered_ == settings_.changeAfterReads) {
      std::string error;
      if (drive_.ChangeDisc(settings_.changeSource, &error)) {
        std::fprintf(stderr, "quor-tcmu-drive: disc changed after %lu reads\n", readsAnswered_);
      } else {
        std::fprintf(stderr, "quor-tcmu-drive: %s\n", error.c_str());
      }
    }
  }

  std::uint8_t* map_;
  tcmu_mailbox* mailbox_;
  Drive& drive_;
  const Settings& settings_;
  std::vector<std::uint8_t> staging_;
  unsigned long readsAnswered_ = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: quor-tcmu-drive [--config NAME] [--ready FILE] [--change-after-reads N SOURCE2] "
               "image:PATH[,options]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      settings.config = argv[++i];
    } else if (arg == "--ready" && i + 1 < argc) {
      settings.ready = argv[++i];
    } else if (arg == "--change-after-reads" && i + 2 < argc) {
      settings.changeAfterReads = std::strtoul(argv[++i], nullptr, 10);
      settings.changeSource = argv[++i];
    } else if (!arg.starts_with("--") && settings.source.empty()) {
      settings.source = arg;
    } else {
      return Usage();
    }
  }
  if (settings.source.empty()) return Usage();

  Drive drive;
  std::string error;
  if (!drive.Load(settings.source, &error)) {
    std::fprintf(stderr, "quor-tcmu-drive: %s\n", error.c_str());
    return 1;
  }

  std::size_t mapSize = 0;
  std::optional<std::filesystem::path> ring;
  for (int tries = 0; !(ring = FindRing(settings.config, &mapSize)); ++tries) {
    if (tries == 100) {
      std::fprintf(stderr, "quor-tcmu-drive: no TCM-User device with dev_config %s\n", settings.config.c_str());
      return 1;
    }
    usleep(50000);
  }
  const FileDescriptor fd(open(ring->c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) {
    std::perror(ring->c_str());
    return 1;
  }
  const Mapping map(fd.get(), mapSize);
  if (!map.ok()) {
    std::perror("mmap");
    return 1;
  }
  const auto* mailbox = reinterpret_cast<const tcmu_mailbox*>(map.bytes());
  if (mailbox->version != 1 && mailbox->version != 2) {
    std::fprintf(stderr, "quor-tcmu-drive: unknown mailbox version %u\n", mailbox->version);
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (!settings.ready.empty()) std::ofstream(settings.ready).put('\n');

  RingServer server(map.bytes(), drive, settings);
  while (!stopRequested) {
    pollfd pfd{fd.get(), POLLIN, 0};
    const int ready = poll(&pfd, 1, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      std::uint32_t events = 0;
      if (read(fd.get(), &events, sizeof events) != sizeof events && errno != EINTR) {
        std::perror("read of the ring's event count");
        break;
      }
    }
    if (server.Drain()) {
      const std::uint32_t kick = 0;
      if (write(fd.get(), &kick, sizeof kick) != sizeof kick) std::perror("write to the ring");
    }
  }
  return 0;
}
