#pragma once
// A drive emulator that answers pass-through requests from a disc image (a cue
// sheet and its raw 2352-byte BIN file) as a real drive would. The drive lives
// apart from its handles: opening it gives a new platform::ScsiDevice each time, while
// the disc, the block length and the command log belong to the drive.
//
// What it answers, as an MMC drive does (CHECK CONDITION with fixed-format
// sense for anything else, the request itself succeeding as SG_IO's does):
//
//   00h TEST UNIT READY      1Bh START STOP UNIT (tray, spin)
//   12h INQUIRY              43h READ TOC formats 0 and 1, block and MSF form
//   15h MODE SELECT(6)       4Bh PAUSE/RESUME
//   28h READ(10)             5Ah MODE SENSE(10), pages 01h, 0Dh, 2Ah and 3Fh
//   BEh READ CD              BBh SET CD SPEED
//   D4h, D8h vendor reads of raw audio frames
//
// A read reaching past the lead-out is refused whole (ILLEGAL REQUEST, LBA out
// of range), as drives do; so is READ(10) of audio at the 2048-byte block
// length (illegal mode for this track).
//
// The rules the kernel applies to SG_IO are kept where they can be seen from
// a handle: MODE SELECT and SET CD SPEED on a handle opened read-only fail with
// kErrorAccessDenied (5, the code the SG_IO backend gives for EPERM). The
// CAP_SYS_RAWIO rule for the vendor reads is not emulated.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/disc_image.h"
#include "platform/scsi_device.h"

namespace quor::emulated {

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
  platform::ScsiAddress address{};  // HA:TGT:LUN; the path id stays 0
  std::uint32_t reads = kReadCd;
  std::uint32_t jitterBytes = 0;  // whole 4-byte samples, early or late
  std::uint32_t seed = 1;
  std::uint32_t pages = kPage2A | kPage0D;
  std::uint16_t maxSpeed = 7056;  // KB/s, page 2Ah
  std::filesystem::path log;      // empty: no log file
  // The page length byte of page 2Ah (option `page2a-length`): 24 as MMC-2
  // drives give it; above 24 the page runs on with zero bytes, an oversized
  // page; below 14 it is cut short before the current speed.
  std::uint8_t page2ALength = 0x18;
  // Not an option of the drive map: page 2Ah exactly as these bytes, from the
  // page code on, in place of the one built from the options above. Lets a
  // test give the drive any capability bits it needs.
  std::vector<std::uint8_t> page2A;
  // MODE SENSE of all pages (3Fh) refused with 5/24/00 while pages asked for
  // alone still answer (option `refuse-3f`).
  bool refuseAllPages = false;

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
  std::uint8_t scsiStatus = 0;        // 0 GOOD, 2 CHECK CONDITION
  std::uint8_t senseKey = 0;          // with CHECK CONDITION: key, ASC, ASCQ
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  std::int32_t jitterShift = 0;  // bytes an audio read landed late (+) or early (-)
};

// Faults a test arms; each fires once unless said otherwise.
enum class DriveFault {
  MediaChangeOnNextCommand,  // next PassThrough fails with 1110 (unit attention 28h)
  LostHandleOnNextCommand,   // next PassThrough fails with 6; that handle stays dead
  FailFirstInquiry,          // the next INQUIRY with a 2-second time-out fails with 121
  FailAddressRequest,        // every address request fails while armed
  CannotOpen,                // every open fails while armed
  NeverAnswers,              // every command fails with a time-out (121) while armed
};

struct EmulatedDriveState;
class EmulatedHandle;

class EmulatedDrive : public std::enable_shared_from_this<EmulatedDrive> {
 public:
  static std::shared_ptr<EmulatedDrive> Create(DiscImage image, EmulatedDriveOptions options);
  // Null and `error` set when the image cannot be read or the log file cannot
  // be opened for appending.
  static std::shared_ptr<EmulatedDrive> FromCueSheet(const std::filesystem::path& cue, EmulatedDriveOptions options,
                                                     std::string* error);

  // Use Create or FromCueSheet: a drive opens handles only when it is owned by
  // a shared_ptr.
  EmulatedDrive(DiscImage image, EmulatedDriveOptions options);
  EmulatedDrive(const EmulatedDrive&) = delete;
  EmulatedDrive& operator=(const EmulatedDrive&) = delete;
  ~EmulatedDrive();

  // A new handle; null while CannotOpen is armed. `readWrite` is recorded so
  // that commands the kernel reserves for writers can be refused on a
  // read-only handle, as SG_IO does. A handle keeps its drive alive.
  std::unique_ptr<platform::ScsiDevice> Open(bool readWrite);

  void Arm(DriveFault fault);
  void Disarm(DriveFault fault);
  bool Armed(DriveFault fault) const;

  // The options are read by every command; change them only while no command
  // runs (before the drive is handed to a server).
  const EmulatedDriveOptions& Options() const { return options_; }
  EmulatedDriveOptions& MutableOptions() { return options_; }
  const DiscImage& Image() const { return image_; }

  // The last kCommandLogCapacity commands, oldest first.
  static constexpr std::size_t kCommandLogCapacity = 100000;
  std::vector<LoggedCommand> CommandLog() const;
  void ClearCommandLog();

  // State a real drive keeps that tests look at.
  std::uint32_t BlockLength() const;  // 2048 until a MODE SELECT changes it
  std::uint8_t DensityCode() const;
  std::uint16_t CurrentReadSpeed() const;  // KB/s
  bool Paused() const;
  bool TrayOpen() const;
  int OpenHandles() const;

  // Runs one request as a live handle opened with `readWrite` would; the
  // handles use it. Returns 0 or the request's error code.
  std::uint32_t Execute(bool readWrite, platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data);
  std::optional<platform::ScsiAddress> AddressRequest();
  void HandleClosed();

 private:
  friend class EmulatedHandle;
  std::uint32_t Run(bool readWrite, bool* handleDead, platform::ScsiPassThroughRequest& request,
                    std::span<std::uint8_t> data);

  DiscImage image_;
  EmulatedDriveOptions options_;
  mutable std::mutex mutex_;  // guards *state_
  std::unique_ptr<EmulatedDriveState> state_;
};

}  // namespace quor::emulated
