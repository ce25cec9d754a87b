/*
 * Turns the raw results of a SCSI pass-through command into error codes and a single verdict. A
 * backend checks the record before sending and maps transport status and drive completion to an
 * error code; the sender then hands that code and the record to JudgeCommand. The completion check
 * and the judgement share one sense parser, so both read the fixed and descriptor formats alike.
 * The functions keep no state of their own: what passes between them is the request record and the
 * error code.
 */
#include "platform/scsi_outcome.h"

#include <algorithm>
#include <cstring>

#include "platform/error_codes.h"

namespace quor::platform {
namespace {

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

constexpr std::size_t kFixedSenseLength = 18;

}  // namespace

std::optional<SenseCode> ParseSense(std::span<const std::uint8_t> sense) {
  if (sense.empty()) return std::nullopt;
  // Bit 7 is a flag outside the response code, so F0h is read as 70h.
  const std::uint8_t responseCode = sense[0] & 0x7f;
  // The fixed format needs 13 bytes to reach the ASC; a buffer that ends there gives an ASCQ of 0.
  if ((responseCode == 0x70 || responseCode == 0x71) && sense.size() > 12) {
    return SenseCode{static_cast<std::uint8_t>(sense[2] & 0x0f), sense[12],
                     sense.size() > 13 ? sense[13] : std::uint8_t{0}};
  }
  if ((responseCode == 0x72 || responseCode == 0x73) && sense.size() > 3) {
    return SenseCode{static_cast<std::uint8_t>(sense[1] & 0x0f), sense[2], sense[3]};
  }
  return std::nullopt;
}

std::optional<SenseCode> SenseOf(const ScsiPassThroughRequest& request) {
  return ParseSense(std::span<const std::uint8_t>(request.SenseBuffer, sizeof request.SenseBuffer));
}

void WriteCompletion(ScsiPassThroughRequest& request, const std::optional<SenseCode>& sense) {
  // Clearing first keeps sense from an earlier command out of the record, also when this one
  // completes GOOD.
  std::memset(request.SenseBuffer, 0, sizeof request.SenseBuffer);
  if (!sense) {
    request.ScsiStatus = kScsiStatusGood;
    return;
  }
  static_assert(sizeof request.SenseBuffer >= kFixedSenseLength);
  request.ScsiStatus = kScsiStatusCheckCondition;
  request.SenseBuffer[0] = 0x70;
  request.SenseBuffer[2] = sense->key;
  request.SenseBuffer[7] = kFixedSenseLength - 8;  // additional sense length: bytes 8 to 17
  request.SenseBuffer[12] = sense->asc;
  request.SenseBuffer[13] = sense->ascq;
}

std::uint32_t CheckPassThroughRequest(const ScsiPassThroughRequest& request, std::size_t dataSize) {
  // The upper bound keeps a backend that copies CdbLength bytes within the 16-byte Cdb array.
  if (request.CdbLength == 0 || request.CdbLength > sizeof request.Cdb) return kErrorInvalidParameter;
  if (request.DataIn > kDataUnspecified) return kErrorInvalidParameter;
  if (dataSize < request.DataTransferLength) return kErrorInvalidParameter;
  return kErrorSuccess;
}

// The host status decides first, so the driver byte counts only when the host byte is 0. Driver
// 18h masks to 08h, sense available, which is success here: the command came back, and its sense
// is for the sender to judge.
std::uint32_t ErrorFromTransport(unsigned hostStatus, unsigned driverStatus) {
  switch (hostStatus) {
    case kHostOk: break;
    case kHostNoConnect:
    case kHostBadTarget: return kErrorInvalidHandle;
    case kHostTimeOut: return kErrorSemTimeout;
    default: return kErrorIoDevice;
  }
  switch (driverStatus & kDriverMask) {
    case kDriverOk:
    case kDriverSense: return kErrorSuccess;
    case kDriverTimeout: return kErrorSemTimeout;
    default: return kErrorIoDevice;
  }
}

std::uint32_t ErrorFromCompletion(std::uint8_t scsiStatus, std::span<const std::uint8_t> sense) {
  if ((scsiStatus & kScsiStatusMask) != kScsiStatusCheckCondition) return kErrorSuccess;
  const auto code = ParseSense(sense);
  if (code && code->key == kSenseUnitAttention && code->asc == kAscMediumMayHaveChanged) return kErrorMediaChanged;
  return kErrorSuccess;
}

// Tests run from a failed request down to the sense, and the first match decides. With error 0,
// status 02h and sense 02h/04h/01h the outcome is BecomingReady; with ASCQ 02h instead it falls
// through to CheckCondition.
CommandJudgement JudgeCommand(std::uint32_t error, const ScsiPassThroughRequest& request) {
  CommandJudgement judgement;
  judgement.error = error;
  judgement.scsiStatus = request.ScsiStatus & kScsiStatusMask;
  // Filled in before the error tests, so a MediaChanged or RequestFailed judgement still carries
  // the sense the record holds.
  if (judgement.scsiStatus == kScsiStatusCheckCondition) judgement.sense = SenseOf(request);

  if (error == kErrorMediaChanged) {
    judgement.outcome = CommandOutcome::MediaChanged;
    return judgement;
  }
  if (error != kErrorSuccess) {
    judgement.outcome = CommandOutcome::RequestFailed;
    return judgement;
  }
  if (judgement.scsiStatus == kScsiStatusGood) {
    judgement.outcome = CommandOutcome::Good;
    return judgement;
  }
  if (judgement.scsiStatus != kScsiStatusCheckCondition) {
    judgement.outcome = CommandOutcome::OtherStatus;
    return judgement;
  }
  // CHECK CONDITION without sense that can be read says only that it failed.
  if (!judgement.sense) {
    judgement.outcome = CommandOutcome::CheckCondition;
    return judgement;
  }
  const SenseCode& sense = *judgement.sense;
  // Must come before the unit attention test, or key 06h with ASC 3Ah would come out as
  // UnitAttention.
  if (sense.asc == kAscMediumNotPresent && (sense.key == kSenseNotReady || sense.key == kSenseUnitAttention)) {
    judgement.outcome = CommandOutcome::NoMedium;
  } else if (sense.key == kSenseUnitAttention) {
    judgement.outcome =
        sense.asc == kAscMediumMayHaveChanged ? CommandOutcome::MediaChanged : CommandOutcome::UnitAttention;
  } else if (sense.key == kSenseNotReady && sense.asc == kAscNotReady && sense.ascq == kAscqBecomingReady) {
    judgement.outcome = CommandOutcome::BecomingReady;
  } else if (sense.key == kSenseRecoveredError) {
    judgement.outcome = CommandOutcome::Good;
  } else {
    judgement.outcome = CommandOutcome::CheckCondition;
  }
  return judgement;
}

}  // namespace quor::platform
