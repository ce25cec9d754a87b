// Every command of the drive object reaches the drive here, with the recovery
// from a media change or a lost handle, and the bounded waits a drive asks for.
//
// What each outcome leads to (platform/scsi_outcome.h judges it):
//
//   GOOD                    done; when the drive had reported no medium
//                           before, the disc in it now is a new one: the drive
//                           is re-initialised as after a media change
//   UNIT ATTENTION 28h      media change: close, re-initialise, send once more
//   lost handle (6)         re-initialise without closing, send once more
//   ASC 3Ah, key 2 or 6     no medium: noted (the next medium is a new one) and
//                           sent once more, since drives report it once for a
//                           disc just loaded before the 28h that follows
//   other UNIT ATTENTION    sent again, up to kUnitAttentionRetries times
//   NOT READY 04h/01h       the drive is becoming ready: waited out, polling
//                           kReadyPolls times kReadyPollInterval apart
//   anything else           returned to the caller as it is
//
// `noRetry` leaves out the re-initialisation only: the retries above that
// re-send the same command do not change the drive object, so they apply to
// the one re-send after a recovery too, which is where a drive is most likely
// to be spinning up.
#include <chrono>
#include <thread>

#include "cdrom/cd_rom.h"
#include "cdrom/data_buffer.h"
#include "platform/scsi_outcome.h"

namespace quor {
namespace {

// The recovery re-initialises the drive with commands that are themselves sent
// with recovery enabled. A recovery is never started while another is running:
// a drive that keeps reporting media changes then costs one re-initialisation
// per command, instead of recursing without end.
constexpr int kMaxRecoveryDepth = 1;

// A unit attention is reported once per event; a few in a row (a reset, then
// parameters changed, then the medium) is all a drive has to say.
constexpr int kUnitAttentionRetries = 4;
// No medium is sent once more: a drive that has a disc again answers then.
constexpr int kNoMediumRetries = 1;
// Spinning up takes a drive a few seconds; 20 s in all is the most waited.
constexpr int kReadyPolls = 40;
constexpr std::chrono::milliseconds kReadyPollInterval{500};

}  // namespace

void CCD_Rom::WaitForDrive(std::chrono::milliseconds interval) {
  if (m_WaitForDrive)
    m_WaitForDrive(interval);
  else
    std::this_thread::sleep_for(interval);
}

void CCD_Rom::RecoverFromMediumChange(bool closeFirst) {
  if (closeFirst) CloseDevice();
  // Before the re-initialisation, so that a drive found empty by its commands
  // has the next medium it reads noticed as new again.
  NoteNewMedium();
  ++m_RecoveryDepth;
  InitDevice(m_DriveIndex);
  --m_RecoveryDepth;
}

void CCD_Rom::NoteNewMedium() {
  m_MediumChangePending = false;
  ++m_MediumGeneration;
  // A new disc may have put the drive back to its data-disc block length, so
  // the chosen method prepares the drive again; frames kept for joining reads
  // belong to the old disc.
  m_ReadMethodState.ForgetPreparation();
  if (m_OverlapBuffer) {
    m_OverlapBuffer->m_NumFrames = 0;
    m_OverlapBuffer->m_StartFrame = 0;
    m_OverlapBuffer->m_DataLength = 0;
  }
}

bool CCD_Rom::NoticePlatformMediumChange() {
  if (!m_DeviceHandle || !m_DeviceHandle->MediumChangedSinceLastAsked()) return false;
  NoteNewMedium();
  return true;
}

std::uint32_t CCD_Rom::ExecutePassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data,
                                          std::uint32_t requestSize, bool noRetry) {
  // Only whole records are sent: a size other than the record's would make the
  // platform read past the caller's record.
  if (requestSize != platform::kScsiPassThroughRequestSize) return platform::kErrorInvalidParameter;
  const bool mayRecover = !noRetry && m_RecoveryDepth < kMaxRecoveryDepth;
  // The platform hands the length back as what moved; every re-send asks for
  // the whole transfer again.
  const std::uint32_t length = request.DataTransferLength;
  int attentions = 0;
  int noMedium = 0;
  int polls = 0;
  for (;;) {
    // No handle (the last open failed, for instance the re-open of a recovery
    // while the drive was gone) answers as a dead one does: a lost handle,
    // which the recovery opens afresh, so the drive comes back once it is
    // there.
    request.DataTransferLength = length;
    const std::uint32_t error =
        m_DeviceHandle ? m_DeviceHandle->PassThrough(request, data) : platform::kErrorInvalidHandle;
    const platform::CommandJudgement judgement = platform::JudgeCommand(error, request);
    switch (judgement.outcome) {
      case platform::CommandOutcome::Good:
        // The drive had no medium and now reads one: a change the drive may
        // never report as 28h (bulk-only USB drives, some SCSI adapters).
        if (m_MediumChangePending && mayRecover) RecoverFromMediumChange(true);
        return error;
      case platform::CommandOutcome::MediaChanged:
        if (!mayRecover) return error == platform::kErrorSuccess ? platform::kErrorMediaChanged : error;
        RecoverFromMediumChange(true);
        request.DataTransferLength = length;
        return ExecutePassThrough(request, data, requestSize, true);
      case platform::CommandOutcome::RequestFailed:
        if (error != platform::kErrorInvalidHandle || !mayRecover) return error;
        RecoverFromMediumChange(false);
        request.DataTransferLength = length;
        return ExecutePassThrough(request, data, requestSize, true);
      case platform::CommandOutcome::NoMedium:
        m_MediumChangePending = true;
        if (noMedium++ < kNoMediumRetries) continue;
        return error;
      case platform::CommandOutcome::UnitAttention:
        if (attentions++ < kUnitAttentionRetries) continue;
        return error;
      case platform::CommandOutcome::BecomingReady:
        if (polls++ >= kReadyPolls) return error;
        WaitForDrive(kReadyPollInterval);
        continue;
      case platform::CommandOutcome::CheckCondition:
      case platform::CommandOutcome::OtherStatus: return error;
    }
    return error;
  }
}

bool CCD_Rom::SendCommand(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) {
  const std::uint32_t error = ExecutePassThrough(request, data);
  return platform::JudgeCommand(error, request).Good();
}

}  // namespace quor
