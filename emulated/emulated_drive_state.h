#pragma once
// Inside the emulated drive: the state a drive keeps between commands, what a
// command handler is given, and the sense data it answers with. Not for use
// outside emulated/emulated_drive*.cpp.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "emulated/emulated_drive.h"
#include "platform/scsi_outcome.h"
#include "platform/unique_fd.h"

namespace quor::emulated {

// The sense keys the drive reports are the platform's (SPC).
using platform::kSenseIllegalRequest;
using platform::kSenseMediumError;
using platform::kSenseNotReady;
using platform::kSenseUnitAttention;

struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  // The information field (an address), when `informationValid`.
  bool informationValid = false;
  std::uint32_t information = 0;
};

inline constexpr Sense kInvalidOpcode{kSenseIllegalRequest, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{kSenseIllegalRequest, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{kSenseIllegalRequest, 0x24, 0x00};
inline constexpr Sense kInvalidFieldInParameters{kSenseIllegalRequest, 0x26, 0x00};
inline constexpr Sense kParameterListLengthError{kSenseIllegalRequest, 0x1A, 0x00};
inline constexpr Sense kSavingNotSupported{kSenseIllegalRequest, 0x39, 0x00};
inline constexpr Sense kIllegalModeForTrack{kSenseIllegalRequest, 0x64, 0x00};
inline constexpr Sense kTrayOpen{kSenseNotReady, 0x3A, 0x02};
inline constexpr Sense kNoMedium{kSenseNotReady, 0x3A, 0x00};
inline constexpr Sense kBecomingReady{kSenseNotReady, 0x04, 0x01};
inline constexpr Sense kNoMediumAttention{kSenseUnitAttention, 0x3A, 0x00};
inline constexpr Sense kMediumMayHaveChanged{kSenseUnitAttention, 0x28, 0x00};
inline constexpr Sense kMediumRemovalPrevented{kSenseIllegalRequest, 0x53, 0x02};
inline constexpr Sense kUnrecoveredReadError{kSenseMediumError, 0x11, 0x05};  // L-EC uncorrectable
// Unrecovered read error: the BIN no longer reads as it was loaded.
inline constexpr Sense kImageReadError{kSenseMediumError, 0x11, 0x00};

// nullopt: GOOD status; else CHECK CONDITION with this sense.
using CommandOutcome = std::optional<Sense>;

// GET EVENT STATUS NOTIFICATION media event codes.
enum class MediaEvent : std::uint8_t { NoChange = 0, EjectRequest = 1, NewMedia = 2, MediaRemoval = 3 };

// Everything below is guarded by EmulatedDrive's mutex.
struct EmulatedDriveState {
  std::shared_ptr<const DiscImage> disc;  // null: no disc in the drive
  // Every disc the drive has held, so that references to one stay good.
  std::vector<std::shared_ptr<const DiscImage>> discsSeen;
  bool locked = false;            // PREVENT ALLOW MEDIUM REMOVAL
  std::deque<Sense> afterLoad;    // the senses a load leaves for the next commands
  std::uint32_t spinUpLeft = 0;   // NOT READY, becoming ready, for so many more medium commands
  std::deque<MediaEvent> events;  // not yet reported by GET EVENT STATUS NOTIFICATION

  std::uint32_t blockLength = 2048;
  std::uint8_t densityCode = 0;
  std::uint16_t currentSpeed = 0;
  bool paused = false;
  bool trayOpen = false;
  bool spinning = true;
  // Page 01h (read error recovery) as MODE SELECT last set it.
  std::uint8_t errorRecoveryFlags = 0x00;
  std::uint8_t readRetryCount = 0x10;

  std::uint32_t armedFaults = 0;  // bit (1 << DriveFault)
  int openHandles = 0;

  std::uint64_t jitterState = 0;            // the jitter's pseudo-random sequence
  std::optional<std::uint32_t> jitterSeed;  // the seed it started from

  std::deque<LoggedCommand> log;
  platform::UniqueFd logFile;  // OpenCommandLog
  bool logFileTried = false;
};

// One command as a handler sees it.
struct CommandContext {
  const DiscImage& image;
  const EmulatedDriveOptions& options;
  EmulatedDriveState& state;
  const std::array<std::uint8_t, 16>& cdb;  // CdbLength bytes, then zeros
  std::span<std::uint8_t> dataIn;           // room for data to the host; empty otherwise
  std::span<const std::uint8_t> dataOut;    // data sent to the drive; empty otherwise
  LoggedCommand& entry;                     // for the handler's own notes (jitter)
  std::size_t delivered = 0;                // bytes of dataIn written, from its start
  bool imageUnreadable = false;             // a frame of the BIN did not read (DiscImage::Read)
};

using CommandHandler = CommandOutcome (*)(CommandContext&);

enum class DataPhase { None, In, Out };

// One row per command the drive knows.
struct CommandRow {
  std::uint8_t opcode;
  std::uint8_t cdbLength;  // the shortest CDB that carries the command
  DataPhase phase;
  bool needsMedium;  // NOT READY (tray open) when there is no disc
  CommandHandler handler;
  // Read commands the option `reads` leaves out are unknown to the drive: the
  // command exists only when `reads` holds one of these bits (0: always).
  std::uint32_t reads = 0;
};

// The row of an opcode, or null for one the drive does not know.
const CommandRow* FindCommand(std::uint8_t opcode);

// The handlers, one file per concern.
CommandOutcome TestUnitReady(CommandContext& context);
CommandOutcome Inquiry(CommandContext& context);
CommandOutcome SetCdSpeed(CommandContext& context);
CommandOutcome PauseResume(CommandContext& context);
CommandOutcome StartStopUnit(CommandContext& context);
CommandOutcome ModeSense10(CommandContext& context);
CommandOutcome ModeSelect6(CommandContext& context);
CommandOutcome ReadToc(CommandContext& context);
CommandOutcome ReadCd(CommandContext& context);
CommandOutcome Read10(CommandContext& context);
CommandOutcome ReadD8(CommandContext& context);
CommandOutcome ReadD4(CommandContext& context);
CommandOutcome RequestSense(CommandContext& context);
CommandOutcome PreventAllow(CommandContext& context);
CommandOutcome ModeSense6(CommandContext& context);
CommandOutcome ReadCapacity(CommandContext& context);
CommandOutcome GetConfiguration(CommandContext& context);
CommandOutcome GetEventStatus(CommandContext& context);
CommandOutcome ReadDiscInformation(CommandContext& context);
CommandOutcome ReadTrackInformation(CommandContext& context);

// What loading a disc leaves behind: the senses of the option `change`, the
// spin-up and the NewMedia event. And what opening the tray does.
void NoteLoad(const EmulatedDriveOptions& options, EmulatedDriveState& state);
void NoteTrayOpened(EmulatedDriveState& state);

// The one log line of a command (no line end).
std::string FormatLogLine(const LoggedCommand& entry);

// The command log file opened for appending. Lines are written while the drive
// is held, so the file must never block: it is opened without blocking and
// must be a regular file (a FIFO nobody reads would stall every client of the
// drive). Invalid with `error` set otherwise.
platform::UniqueFd OpenCommandLog(const std::filesystem::path& path, std::string* error);
// Appends one line; a line that cannot be written whole is dropped.
void WriteLogLine(int fd, std::string line);

// Big-endian fields of CDBs and answers.
inline std::uint32_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1]);
}
inline std::uint32_t Be24(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]);
}
inline std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | Be24(bytes, at + 1);
}
inline void PutBe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}
inline void PutBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  PutBe16(bytes, at, value >> 16);
  PutBe16(bytes, at + 2, value);
}

// Copies an answer to the host: at most the allocation length and the room
// the request gave; the rest of the buffer is left as it was. Notes what was
// delivered.
void Deliver(CommandContext& context, std::span<const std::uint8_t> answer, std::uint32_t allocationLength);

}  // namespace quor::emulated
