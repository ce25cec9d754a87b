#pragma once
// What a pass-through request came to, in one place for every backend and for
// the drive object: the checks a request must pass before it is sent, the
// sense data in either format, the host and driver status of a transport, the
// platform's error code for a completed command, and the judgement a sender
// makes of the whole outcome (did the command complete GOOD, and if not, why).
//
// The backends (SG_IO and the emulated drive) return an error code only when
// the request itself failed or the medium may have changed (1110); every other
// CHECK CONDITION comes back as 0 with ScsiStatus and SenseBuffer in the
// record. A sender that needs to know whether its command did what it asked
// uses JudgeCommand: 0 alone does not say so.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/scsi_pass_through_request.h"

namespace quor::platform {

// SCSI status byte (SAM). Bits 0, 6 and 7 are reserved and masked off.
inline constexpr std::uint8_t kScsiStatusMask = 0x3e;
inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;

// Sense keys (SPC).
inline constexpr std::uint8_t kSenseNoSense = 0x00;
inline constexpr std::uint8_t kSenseRecoveredError = 0x01;
inline constexpr std::uint8_t kSenseNotReady = 0x02;
inline constexpr std::uint8_t kSenseMediumError = 0x03;
inline constexpr std::uint8_t kSenseHardwareError = 0x04;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseUnitAttention = 0x06;
inline constexpr std::uint8_t kSenseDataProtect = 0x07;
inline constexpr std::uint8_t kSenseAbortedCommand = 0x0b;

// Additional sense codes the drive object acts on.
inline constexpr std::uint8_t kAscNotReady = 0x04;  // with ASCQ 01h: becoming ready
inline constexpr std::uint8_t kAscqBecomingReady = 0x01;
inline constexpr std::uint8_t kAscMediumMayHaveChanged = 0x28;
inline constexpr std::uint8_t kAscMediumNotPresent = 0x3a;

struct SenseCode {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
};

// Key, ASC and ASCQ of sense data in the fixed (70h/71h) or the descriptor
// (72h/73h) format; nullopt when the bytes hold neither, or too few of them.
std::optional<SenseCode> ParseSense(std::span<const std::uint8_t> sense);

// The sense a request record holds: its whole 32-byte sense buffer.
std::optional<SenseCode> SenseOf(const ScsiPassThroughRequest& request);

// Writes a CHECK CONDITION with fixed-format sense (70h, current error, 18
// bytes, the rest of the record's sense buffer zero) into the record, or GOOD
// with zero sense when `sense` is nullopt: what SG_IO hands back.
void WriteCompletion(ScsiPassThroughRequest& request, const std::optional<SenseCode>& sense);

// The checks every backend makes before a request reaches a drive: a CdbLength
// of 1 to 16, a DataIn of 0, 1 or 2, and a data buffer of `dataSize` bytes
// that holds DataTransferLength. 0, or 87 for a request that breaks them.
std::uint32_t CheckPassThroughRequest(const ScsiPassThroughRequest& request, std::size_t dataSize);

// The error code for the host and driver status of a command that went
// through a transport (the kernel's DID_* and DRIVER_* bytes): 0 when both say
// it reached the drive and came back; 6 when the target is gone; 121 for a
// time-out; 1117 for any other failure on the way.
std::uint32_t ErrorFromTransport(unsigned hostStatus, unsigned driverStatus);

// The error code for a command that completed at the drive: 1110 for CHECK
// CONDITION with UNIT ATTENTION, ASC 28h (the medium may have changed), else 0
// (the status and sense stay in the record for the sender to judge).
std::uint32_t ErrorFromCompletion(std::uint8_t scsiStatus, std::span<const std::uint8_t> sense);

// What a sent request came to, as the drive object acts on it.
enum class CommandOutcome : std::uint8_t {
  Good,            // completed GOOD (or with a recovered error): its data is the drive's
  RequestFailed,   // the request never completed at the drive: `error` says why
  MediaChanged,    // unit attention 28h (also when the backend gave 1110)
  NoMedium,        // ASC 3Ah, with NOT READY or UNIT ATTENTION
  BecomingReady,   // NOT READY, 04h/01h
  UnitAttention,   // any other unit attention (reset, mode parameters changed ...)
  CheckCondition,  // any other CHECK CONDITION: the drive refused or failed the command
  OtherStatus,     // BUSY, RESERVATION CONFLICT, TASK SET FULL and the like
};

struct CommandJudgement {
  CommandOutcome outcome = CommandOutcome::Good;
  std::uint32_t error = 0;         // what the backend returned
  std::uint8_t scsiStatus = 0;     // masked status byte
  std::optional<SenseCode> sense;  // with a CHECK CONDITION

  bool Good() const { return outcome == CommandOutcome::Good; }
};

// Judges one sent request from the backend's return value and the record it
// wrote. A command counts as Good only when the request succeeded and the
// status is GOOD, or CHECK CONDITION with RECOVERED ERROR (the drive corrected
// the data itself and delivered all of it).
CommandJudgement JudgeCommand(std::uint32_t error, const ScsiPassThroughRequest& request);

}  // namespace quor::platform
