#pragma once
// A drive emulator that answers SCSI commands from a disc image (a cue sheet
// and its raw 2352-byte BIN file) as a real drive would. The drive lives apart
// from its handles: opening it gives a new platform::ScsiDevice each time,
// while the disc, the tray, the block length and the command log belong to
// the drive.
//
// Two layers. The drive itself (ExecuteCdb) answers a CDB the way a target
// does: SCSI status, fixed-format sense, the data and the residual; this is
// what a handler serving the drive to a kernel needs. The handles add what
// the kernel's SG_IO does around it: the checks of the request, the writer's
// rule for a read-only open (MODE SELECT and SET CD SPEED fail with
// kErrorAccessDenied, 5, the code for EPERM), the queue's transfer limit
// (option `max-transfer`: a longer command fails with kErrorIoDevice, 1117,
// before the drive sees it), the bounce copy (option `bounce`: a command
// ending in CHECK CONDITION hands back a buffer of zeros) and the platform's
// code for a unit attention 28h (kErrorMediaChanged, 1110). The CAP_SYS_RAWIO
// rule for the vendor reads is not emulated.
//
// What it answers, as an MMC drive does (CHECK CONDITION 5/20/00 for anything
// else):
//
//   00h TEST UNIT READY       1Eh PREVENT ALLOW MEDIUM REMOVAL
//   03h REQUEST SENSE         25h READ CAPACITY
//   12h INQUIRY, VPD 00h 80h 83h  28h READ(10)
//   15h MODE SELECT(6)        43h READ TOC formats 0 and 1, block and MSF form
//   1Ah MODE SENSE(6)         46h GET CONFIGURATION
//   1Bh START STOP UNIT       4Ah GET EVENT STATUS NOTIFICATION (polled, media)
//   4Bh PAUSE/RESUME          51h READ DISC INFORMATION
//   5Ah MODE SENSE(10), pages 01h, 0Dh, 2Ah and 3Fh    52h READ TRACK INFORMATION
//   BBh SET CD SPEED          BEh READ CD
//   D4h, D8h vendor reads of raw audio frames
//
// A read reaching past the lead-out or into the gap between two sessions is
// refused whole (5/21/00, LBA out of range), as drives do; so is READ(10) of
// audio at the 2048-byte block length (5/64/00, illegal mode for this track).
// A read covering a frame of the option `medium-errors` delivers the frames
// before it and fails 3/11/05 (L-EC uncorrectable error) with the bad frame's
// address in the sense data's information field. A read finding the BIN
// changed since the disc was loaded (shortened, written, replaced) fails whole
// with 3/11/00 (unrecovered read error) at its first frame, the buffer zeroed.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

// How the drive reports a disc it has just loaded (the option `change`): the
// senses the commands after the load meet, one each, before the drive
// answers again.
enum class ChangeReport : std::uint8_t {
  MediumChanged,         // `28`: 6/28/00
  NoMediumThenChanged,   // `3a-28`: 6/3A/00, then 6/28/00 (virtio and LSI adapters)
  NotReadyThenChanged,   // `atapi`: 2/3A/00, then 6/28/00
  NoMediumNeverChanged,  // `no-28`: 6/3A/00, then GOOD (never 28h, as USB bulk-only drives)
};

// A run of frames, first and last included.
struct FrameRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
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
  // A command ending in CHECK CONDITION hands the caller's buffer back as
  // zeros, its whole length, as the kernel's bounce buffer does when the
  // buffer is not aligned to the queue (option `bounce`).
  bool bounce = false;
  // Frames the drive cannot read (option `medium-errors`).
  std::vector<FrameRange> mediumErrors;
  ChangeReport change = ChangeReport::MediumChanged;
  // Commands that need the disc answer 2/04/01 (becoming ready) this many
  // times after a load (option `spinup`).
  std::uint32_t spinUpCommands = 0;
  // The most bytes one command may carry, as the queue of the device reports
  // it (option `max-transfer`); 0: no limit.
  std::uint32_t maxTransferBytes = 0;
  // The tray starts locked, as after PREVENT ALLOW MEDIUM REMOVAL (option
  // `locked`).
  bool locked = false;
  // SET CD SPEED refused with 5/20/00 (option `speed=refuse`).
  bool refuseSpeed = false;

  // Parses the `,key=value` options that follow `image:PATH` in the drive map
  // (without the leading comma). nullopt and `error` set on a bad option.
  static std::optional<EmulatedDriveOptions> Parse(std::string_view text, std::string* error);
};

enum class DataDirection : std::uint8_t { None, In, Out };

inline constexpr std::size_t kFixedSenseBytes = 18;

// The drive's answer to one command, as a target gives it.
struct DriveAnswer {
  // False: the drive never answered (the faults NeverAnswers and
  // FailFirstInquiry); a transport times the command out.
  bool answered = true;
  std::uint8_t status = 0;  // 0 GOOD, 2 CHECK CONDITION
  // Fixed-format sense (70h, current error) with CHECK CONDITION; zeros with GOOD.
  std::array<std::uint8_t, kFixedSenseBytes> sense{};
  std::uint32_t transferred = 0;  // bytes of data-in the drive wrote from the buffer's start
  std::uint32_t residual = 0;     // data-in bytes asked for and not written

  std::uint8_t SenseKey() const { return sense[2] & 0x0F; }
  std::uint8_t Asc() const { return sense[12]; }
  std::uint8_t Ascq() const { return sense[13]; }
};

// One command as the drive received it.
struct LoggedCommand {
  std::vector<std::uint8_t> cdb;  // CdbLength bytes
  std::uint8_t direction = 0;     // the request's DataIn
  std::uint32_t length = 0;       // DataTransferLength
  std::uint32_t timeoutSeconds = 0;
  std::vector<std::uint8_t> dataOut;  // bytes sent to the drive, if any
  std::uint32_t result = 0;           // what PassThrough returned (ExecuteCdb: 0, or 121 unanswered)
  std::uint8_t scsiStatus = 0;        // 0 GOOD, 2 CHECK CONDITION
  std::uint8_t senseKey = 0;          // with CHECK CONDITION: key, ASC, ASCQ
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  std::int32_t jitterShift = 0;  // bytes an audio read landed late (+) or early (-)
  std::uint32_t residual = 0;    // data-in bytes the drive did not write
};

// Faults a test arms; each fires once unless said otherwise.
enum class DriveFault {
  MediaChangeOnNextCommand,  // next command answers 6/28/00 (through a handle: 1110)
  LostHandleOnNextCommand,   // next PassThrough fails with 6; that handle stays dead (handles only)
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
  // be opened for appending without blocking or is not a regular file.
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
  // What a handle reports as MaxTransferBytes: the option `max-transfer`.
  std::uint32_t MaxTransferBytes() const { return options_.maxTransferBytes; }

  void Arm(DriveFault fault);
  void Disarm(DriveFault fault);
  bool Armed(DriveFault fault) const;

  // The options are read by every command; change them only while no command
  // runs (before the drive is handed to a server).
  const EmulatedDriveOptions& Options() const { return options_; }
  EmulatedDriveOptions& MutableOptions() { return options_; }
  // The disc in the drive, or an image without tracks when there is none. A
  // disc taken out stays alive as long as the drive, so the reference stays
  // good across changes.
  const DiscImage& Image() const;

  // The disc and the tray, as a user handles them while handles stay open.
  // The eject button: opens the tray (GET EVENT STATUS NOTIFICATION then
  // reports MediaRemoval), or gives false while the tray is locked (PREVENT
  // ALLOW MEDIUM REMOVAL, or the option `locked`) and only an EjectRequest
  // event tells the host of it.
  bool OpenTray();
  // Puts `disc` in the open tray in place of what it held (nullopt: takes the
  // disc out). False, and nothing changes, while the tray is closed.
  bool PutDisc(std::optional<DiscImage> disc);
  // Closes the tray. A disc in it is loaded: the commands after meet the
  // option `change`'s senses, then `spinup` NOT READY answers, and GET EVENT
  // STATUS NOTIFICATION reports NewMedia.
  void CloseTray();
  // OpenTray, PutDisc and CloseTray in one step, between two commands: a
  // user swapping the disc. False while the tray is locked.
  bool ChangeDisc(std::optional<DiscImage> disc);
  bool HasDisc() const;
  bool Locked() const;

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

  // Runs one request as a live handle opened with `readWrite` would, the
  // kernel's rules included. Returns 0 or the request's error code.
  std::uint32_t Execute(bool readWrite, platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data);

  // Runs one CDB at the drive itself, as a target receives it: none of the
  // kernel's rules (no writer's rule, transfer limit, bounce copy or 1110).
  // `data` is the whole data buffer: room for data-in, or the bytes sent for
  // data-out. The command is logged like any other. Safe from any thread.
  DriveAnswer ExecuteCdb(std::span<const std::uint8_t> cdb, DataDirection direction, std::span<std::uint8_t> data,
                         std::uint32_t timeoutSeconds = 30);
  std::optional<platform::ScsiAddress> AddressRequest();
  void HandleClosed();

 private:
  friend class EmulatedHandle;
  std::uint32_t Run(bool readWrite, bool* handleDead, platform::ScsiPassThroughRequest& request,
                    std::span<std::uint8_t> data);
  // With the mutex held: the drive's answer, noted in `entry`.
  DriveAnswer Answer(std::span<const std::uint8_t> cdb, DataDirection direction, std::span<std::uint8_t> data,
                     std::uint32_t timeoutSeconds, LoggedCommand& entry);
  // With the mutex held: appends to the log (and the log file).
  void Log(LoggedCommand entry);

  EmulatedDriveOptions options_;
  mutable std::mutex mutex_;  // guards *state_, the disc and the tray
  std::unique_ptr<EmulatedDriveState> state_;
};

}  // namespace quor::emulated
