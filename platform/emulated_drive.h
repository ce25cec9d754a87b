#pragma once
// A drive emulator that answers pass-through requests from a disc image (a cue
// sheet and its raw 2352-byte BIN file) as a real drive would. The drive lives
// apart from its handles: opening it gives a new ScsiDevice each time, while
// the disc, the block length and the command log belong to the drive.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disc_image.h"
#include "platform/scsi_device.h"

namespace quor::platform {

// The read commands that deliver audio (the option `reads`).
enum ReadCommandSet : std::uint32_t {
  kReadCd = 1u << 0,      // READ CD, byte 9 F0h or 10h
  kReadCdUser = 1u << 1,  // READ CD only with byte 9 10h
  kRead10 = 1u << 2,      // READ(10) once the block length is 2352
  kReadD8 = 1u << 3,
  kReadD4 = 1u << 4,
};

enum ModePageSet : std::uint32_t {
  kPage2A = 1u << 0,
  kPage0D = 1u << 1,
};

struct EmulatedDriveOptions {
  std::string vendor = "QUORSPTI";
  std::string product = "VIRTUAL CD-ROM";
  std::string revision = "1.0";
  ScsiAddress address{};  // HA:TGT:LUN; the path id stays 0
  std::uint32_t reads = kReadCd;
  std::uint32_t jitterBytes = 0;  // whole 4-byte samples, early or late
  std::uint32_t seed = 1;
  std::uint32_t pages = kPage2A | kPage0D;
  std::uint16_t maxSpeed = 7056;  // KB/s, page 2Ah
  std::filesystem::path log;      // empty: no log file

  // Parses the `,key=value` options that follow `image:PATH` in the drive map
  // (without the leading comma). nullopt and `error` set on a bad option.
  static std::optional<EmulatedDriveOptions> Parse(std::string_view text, std::string* error);
};

// One command as the drive received it.
struct LoggedCommand {
  std::vector<std::uint8_t> cdb;  // CdbLength bytes
  std::uint8_t direction = 0;     // the request's DataIn
  std::uint32_t length = 0;       // DataTransferLength
  std::uint32_t timeoutSeconds = 0;
  std::vector<std::uint8_t> dataOut;  // bytes sent to the drive, if any
  std::uint32_t result = 0;           // what PassThrough returned
};

// Faults a test arms; each fires once unless said otherwise.
enum class DriveFault {
  MediaChangeOnNextCommand,  // next PassThrough fails with 1110
  LostHandleOnNextCommand,   // next PassThrough fails with 6
  FailFirstInquiry,          // the next INQUIRY with a 2-second time-out fails
  FailAddressRequest,        // every address request fails while armed
  CannotOpen,                // every open fails while armed
  NeverAnswers,              // every command fails with a time-out while armed
};

class EmulatedDrive : public std::enable_shared_from_this<EmulatedDrive> {
 public:
  // nullopt and `error` set when the image cannot be read.
  static std::shared_ptr<EmulatedDrive> Create(DiscImage image, EmulatedDriveOptions options);
  static std::shared_ptr<EmulatedDrive> FromCueSheet(const std::filesystem::path& cue,
                                                     EmulatedDriveOptions options,
                                                     std::string* error);

  // A new handle; null while CannotOpen is armed. `readWrite` is recorded so
  // that commands the kernel reserves for writers can be refused on a
  // read-only handle, as SG_IO does.
  std::unique_ptr<ScsiDevice> Open(bool readWrite);

  void Arm(DriveFault fault);
  void Disarm(DriveFault fault);

  const EmulatedDriveOptions& Options() const { return options_; }
  EmulatedDriveOptions& MutableOptions() { return options_; }
  const DiscImage& Image() const { return image_; }

  std::vector<LoggedCommand> CommandLog() const;
  void ClearCommandLog();

  // State a real drive keeps that tests look at.
  std::uint32_t BlockLength() const;
  std::uint16_t CurrentReadSpeed() const;
  bool Paused() const;
  bool TrayOpen() const;
  int OpenHandles() const;

  // Runs one request for a handle; used by the handles. Public for them only.
  std::uint32_t Execute(bool readWrite, ScsiPassThroughRequest& request, std::span<std::uint8_t> data);
  std::optional<ScsiAddress> AddressRequest();
  void HandleClosed();

  EmulatedDrive(DiscImage image, EmulatedDriveOptions options);

 private:
  struct State;
  DiscImage image_;
  EmulatedDriveOptions options_;
  std::shared_ptr<State> state_;
};

}  // namespace quor::platform
