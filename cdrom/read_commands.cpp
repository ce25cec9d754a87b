// The read commands, the one-time preparations of the read methods, the
// detection of a working method by trial reads, and the block length put back
// at teardown. The commands and methods themselves are rows of read_methods.h.
//
// A read is done only when every command it took completed GOOD and moved
// every byte it was asked for: a command that the drive refused or failed
// (CHECK CONDITION: a medium error, no disc, a frame past the lead-out), that
// the kernel refused before it reached the drive (EIO for a transfer the queue
// cannot take, EINVAL, ENOMEM), or that delivered fewer bytes than its frames
// (the 2048-byte sectors of a data track), delivers nothing, whatever the data
// area holds afterwards. The kernel copies a bounce
// buffer back even for a failed command, so the area may then hold zeros, and
// an sg node's reserve buffer may hand back an earlier command's data.
//
// One read of up to 255 frames goes to the drive as as many commands as the
// device's transfer limit needs (ScsiDevice::MaxTransferBytes), each of whole
// frames (a multiple of 32 but for the last, see FramesPerSplitCommand) into its
// own part of the data area; a device that names no limit gets one command
// per read as before.
//
// Which bytes are filled before a read, and why: a trial read fills the whole
// span the command is asked to write (frames × 2352 bytes from the start of
// the data area) with AAh and marks the buffer as holding no valid data. The
// READ CD routine clears to 0 only what an earlier read left valid (up to the
// end of its valid bytes), so during a trial it clears nothing and the
// pattern survives wherever the drive wrote nothing. A trial passes only when
// its commands completed GOOD and the pattern is nowhere in the data.
#include <algorithm>
#include <cstring>

#include "cdrom/cd_rom.h"
#include "cdrom/data_buffer.h"
#include "cdrom/read_methods.h"
#include "cdrom/scsi_request.h"

namespace quor {
namespace {

constexpr std::uint32_t kFrameBytes = CData_Buffer::kFrameBytes;

std::uint64_t RequestedBytes(const CData_Buffer& buffer) {
  return std::uint64_t{static_cast<std::uint32_t>(buffer.m_NumFrames)} * kFrameBytes;
}

// The requested frames fit the buffer's byte count, and that fits the data
// area: no command may be asked to write past the buffer.
bool RequestFits(const CData_Buffer& buffer) {
  return RequestedBytes(buffer) <= buffer.m_BufferSize && buffer.m_BufferSize <= CData_Buffer::kDataAreaBytes;
}

constexpr std::int32_t kMaxFramesPerCommand = 255;  // the CDBs carry the count in a byte

// Sends one mode select; true when the drive took it.
bool SendModeSelect(CCD_Rom& rom, ModeSelectName name) {
  const ModeSelectRow& row = FindModeSelect(name);
  std::array<std::uint8_t, 20> parameters = row.parameters;
  auto request = MakeScsiRequest(row.cdb, row.direction, row.transferLength);
  return rom.SendCommand(request, std::span(parameters).first(row.transferLength));
}

// Whole frames one command may carry on a device that allows `limitBytes`
// (0: no limit named), at least one.
std::int32_t FramesPerCommand(std::uint32_t limitBytes) {
  if (limitBytes == 0) return kMaxFramesPerCommand;
  return std::clamp<std::int32_t>(static_cast<std::int32_t>(limitBytes / kFrameBytes), 1, kMaxFramesPerCommand);
}

// 32 frames are the fewest whose bytes are a whole number of 512-byte units
// (32 × 2352 = 147 × 512).
constexpr std::int32_t kAlignedFrames = 32;

// The frames of each command of a read that must be split: a multiple of 32
// where the limit allows 32 frames or more. A command of such a length into
// the page-aligned data area reaches the drive without the kernel's bounce
// buffer, which it takes whenever an address or a length is not aligned to
// the queue's DMA alignment (511 on ATA and USB). Through a bounce buffer the
// bytes a drive did not send come back as zeros, and an ATAPI drive reports
// no residual: a data track's 2048-byte sectors would then pass for audio
// frames. Without it they leave the trial's AAh fill in place for the scan.
std::int32_t FramesPerSplitCommand(std::int32_t limitFrames) {
  return limitFrames >= kAlignedFrames ? limitFrames / kAlignedFrames * kAlignedFrames : limitFrames;
}

// Counts AAAAAAAAh words in a row over the valid data; 8 in a row anywhere
// means the drive left the fill pattern there.
bool HoldsFillPattern(const CData_Buffer& buffer) {
  const std::uint8_t* word = buffer.m_Data + buffer.m_DataOffset;
  const std::uint32_t words = buffer.m_DataLength / 4;
  int inARow = 0;
  for (std::uint32_t i = 0; i < words; ++i, word += 4) {
    std::uint32_t value;
    std::memcpy(&value, word, sizeof value);
    inARow = value == kFillWord ? inARow + 1 : 0;
    if (inARow == kFillWordsInARow) return true;
  }
  return false;
}

}  // namespace

std::int32_t CCD_Rom::ReadFrames(CData_Buffer& buffer) {
  if (!m_IsInitialized) return kReadFailed;
  if (!m_ReadMethodState.Chosen()) return DetectReadMethod(buffer);
  return RunReadCommand(buffer);
}

std::int32_t CCD_Rom::RunReadCommand(CData_Buffer& buffer) {
  const ReadCommandRow* command = m_ReadMethodState.Command();
  if (command == nullptr || !m_IsInitialized || !RequestFits(buffer)) return kReadFailed;

  const ReadMethodRow* method = m_ReadMethodState.Method();
  if (m_ReadMethodState.NeedsPreparation()) {
    if (PrepareReadMethod() != kReadDone) return kReadFailed;
    m_ReadMethodState.MarkPrepared();
  }

  const std::uint32_t requested = static_cast<std::uint32_t>(RequestedBytes(buffer));
  if (command->clearsDataArea) {
    const std::size_t end =
        std::min<std::size_t>(std::size_t{buffer.m_DataOffset} + buffer.m_DataLength, CData_Buffer::kDataAreaBytes);
    std::memset(buffer.m_Data, 0, end);
  }
  // Nothing is valid until every command has completed.
  buffer.m_DataLength = 0;
  buffer.m_DataOffset = 0;
  buffer.m_ReadIssued = 1;

  const auto frames = static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer.m_NumFrames) & 0xFF);
  const std::int32_t limit = FramesPerCommand(m_DeviceHandle ? m_DeviceHandle->MaxTransferBytes() : 0);
  // A read that fits is one command, which keeps each family's own transfer
  // length; the commands of a split read each carry exactly their frames.
  const bool split = frames > limit;
  const std::int32_t perCommand = split ? FramesPerSplitCommand(limit) : frames;
  std::int32_t done = 0;
  do {
    const std::int32_t count = split ? std::min(perCommand, frames - done) : frames;
    std::array<std::uint8_t, 12> cdb{};
    cdb[0] = command->opcode;
    const auto start = static_cast<std::uint32_t>(buffer.m_StartFrame) + static_cast<std::uint32_t>(done);
    cdb[3] = static_cast<std::uint8_t>(start >> 16);
    cdb[4] = static_cast<std::uint8_t>(start >> 8);
    cdb[5] = static_cast<std::uint8_t>(start);
    cdb[command->countByte] = static_cast<std::uint8_t>(split ? count : buffer.m_NumFrames & 0xFF);
    if (command->lunInByte1) cdb[1] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(m_LUN) * 32) & 0xFF);
    if (command->flagsInByte9) cdb[9] = method != nullptr ? method->readCdFlags : kDefaultReadCdFlags;

    const std::size_t offset = static_cast<std::size_t>(done) * kFrameBytes;
    const std::uint32_t transferLength = split ? static_cast<std::uint32_t>(count) * kFrameBytes
                                               : (command->transferIsFrameBytes ? requested : buffer.m_BufferSize);
    auto request = MakeScsiRequest(std::span(cdb).first(command->cdbLength), platform::kDataIn, transferLength);
    if (!SendCommand(request, std::span(buffer.m_Data + offset, transferLength))) return kReadFailed;
    // GOOD with fewer bytes than frames asked for is no audio: a data track
    // answers a READ CD of user data with 2048 bytes a sector.
    if (request.DataTransferLength < transferLength) return kReadFailed;
    done += count;
  } while (done < frames);

  buffer.m_DataLength = requested;
  return kReadDone;
}

std::int32_t CCD_Rom::PrepareReadMethod() {
  if (!m_IsInitialized) return kReadFailed;
  const ReadMethodRow* method = m_ReadMethodState.Method();
  if (method == nullptr) return kReadDone;
  for (const PreparationStep& step : method->preparation) {
    switch (step.kind) {
      case PreparationStep::Kind::None: return kReadDone;
      case PreparationStep::Kind::PauseAudio:
        // Through the object's own interface; its outcome is not looked at:
        // a drive that plays nothing refuses the pause, and reads all the same.
        static_cast<ICD_Rom*>(this)->PauseOrResumeCD(kTrue);
        break;
      case PreparationStep::Kind::ModeSelect:
        // Not looked at either: method 8 sends a vendor page that most drives
        // refuse before the standard one they take. A block length that did
        // not take shows in the method's reads, which then fail.
        SendModeSelect(*this, step.modeSelect);
        break;
    }
  }
  return kReadDone;
}

std::int32_t CCD_Rom::DetectReadMethod(CData_Buffer& buffer) {
  if (!m_IsInitialized || !RequestFits(buffer)) return kReadFailed;
  std::int32_t status = kReadFailed;
  for (const std::int32_t method : kDetectionOrder) {
    m_ReadMethodState.Choose(method);
    for (int trial = 0; trial < kTrialsPerMethod; ++trial) {
      status = TrialRead(buffer);
      if (status == kReadDone) return kReadDone;
    }
  }
  // No method works: the next read tries them all again.
  m_ReadMethodState.Forget();
  return status;
}

std::int32_t CCD_Rom::TrialRead(CData_Buffer& buffer) {
  if (m_ReadMethodState.Command() == nullptr || !RequestFits(buffer)) return kReadFailed;
  std::memset(buffer.m_Data, kFillByte, static_cast<std::size_t>(RequestedBytes(buffer)));
  buffer.m_DataLength = 0;
  buffer.m_DataOffset = 0;

  const std::int32_t status = RunReadCommand(buffer);
  if (status != kReadDone) return status;
  return HoldsFillPattern(buffer) ? kReadFailed : kReadDone;
}

void CCD_Rom::RestoreBlockLength() {
  const ReadMethodRow* method = m_ReadMethodState.Method();
  if (method == nullptr || !method->restoresBlockLength) return;
  if (!m_IsInitialized) return;
  m_ReadMethodState.ForgetPreparation();
  SendModeSelect(*this, ModeSelectName::D);
}

}  // namespace quor
