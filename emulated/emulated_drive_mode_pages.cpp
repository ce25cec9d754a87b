// The emulated drive's mode pages: MODE SENSE(10) and MODE SENSE(6) answer
// pages 01h (read error recovery), 0Dh (CD device parameters) and 2Ah (CD
// capabilities and mechanical status), and MODE SELECT(6) sets the block
// length and page 01h.
//
// As an MMC drive, MODE SENSE returns no block descriptor: the pages start
// right after the header (8 bytes for the 10-byte command, 4 for the 6-byte).
#include <algorithm>
#include <vector>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

constexpr std::uint8_t kPageReadErrorRecovery = 0x01;
constexpr std::uint8_t kPageCdParameters = 0x0D;
constexpr std::uint8_t kPageCapabilities = 0x2A;
constexpr std::uint8_t kAllPages = 0x3F;

enum PageControl : std::uint8_t { kCurrent = 0, kChangeable = 1, kDefault = 2, kSaved = 3 };

constexpr std::uint8_t kDefaultRecoveryFlags = 0x00;
constexpr std::uint8_t kDefaultRetryCount = 0x10;
constexpr std::uint8_t kInactivityMultiplier = 0x05;
constexpr std::uint16_t kSecondsPerMinute = 60;
constexpr std::uint16_t kFramesPerSecond = 75;
constexpr std::uint16_t kVolumeLevels = 256;
constexpr std::uint16_t kBufferKilobytes = 128;
constexpr std::size_t kFullCapabilitiesPage = 26;  // page length 18h, as MMC-2 gives it

std::vector<std::uint8_t> ReadErrorRecoveryPage(const EmulatedDriveState& state, PageControl control) {
  std::vector<std::uint8_t> page(12);
  page[0] = kPageReadErrorRecovery;
  page[1] = 0x0A;
  switch (control) {
    case kChangeable:
      page[2] = 0xFF;
      page[3] = 0xFF;
      break;
    case kDefault:
      page[2] = kDefaultRecoveryFlags;
      page[3] = kDefaultRetryCount;
      break;
    default: page[2] = state.errorRecoveryFlags; page[3] = state.readRetryCount;
  }
  return page;
}

std::vector<std::uint8_t> CdParametersPage(PageControl control) {
  std::vector<std::uint8_t> page(8);
  page[0] = kPageCdParameters;
  page[1] = 0x06;
  if (control == kChangeable) {
    page[3] = 0x0F;
    return page;
  }
  page[3] = kInactivityMultiplier;
  PutBe16(page, 4, kSecondsPerMinute);
  PutBe16(page, 6, kFramesPerSecond);
  return page;
}

// The capabilities of a typical CD-ROM drive that reads every CD and writes
// none: bytes 2 to 7 below.
std::vector<std::uint8_t> CapabilitiesPage(const EmulatedDriveOptions& options, const EmulatedDriveState& state,
                                           PageControl control) {
  if (!options.page2A.empty() && control != kChangeable) return options.page2A;
  const std::size_t size = 2u + options.page2ALength;
  std::vector<std::uint8_t> page(std::max(size, kFullCapabilitiesPage));
  page[0] = kPageCapabilities;
  page[1] = options.page2ALength;
  if (control != kChangeable) {
    page[2] = 0x07;  // reads CD-R, CD-RW, method 2
    page[3] = 0x00;  // writes nothing
    page[4] = 0x71;  // audio play, mode 2 form 1 and form 2, multi-session
    page[5] = 0x73;  // CD-DA commands, accurate stream, C2 pointers, ISRC, catalogue number
    page[6] = 0x29;  // tray loading (001b), eject by START STOP UNIT, lock; not locked
    page[7] = 0x03;  // separate channel volume and mute
    PutBe16(page, 8, options.maxSpeed);
    PutBe16(page, 10, kVolumeLevels);
    PutBe16(page, 12, kBufferKilobytes);
    PutBe16(page, 14, control == kDefault ? options.maxSpeed : state.currentSpeed);
  }
  page.resize(size);
  return page;
}

// Both MODE SENSE commands: a header of `headerBytes` (8 or 4), then the pages.
CommandOutcome ModeSense(CommandContext& context, std::size_t headerBytes, std::uint32_t allocationLength) {
  const auto control = static_cast<PageControl>(context.cdb[2] >> 6);
  const std::uint8_t code = context.cdb[2] & 0x3F;
  if (context.cdb[3] != 0) return kInvalidFieldInCdb;  // no subpages
  if (control == kSaved) return kSavingNotSupported;
  // Some drives refuse the all-pages request while answering each page asked
  // for alone.
  if (code == kAllPages && context.options.refuseAllPages) return kInvalidFieldInCdb;

  const EmulatedDriveOptions& options = context.options;
  // Pages in rising order of their codes, as drives return them.
  std::vector<std::uint8_t> answer(headerBytes);
  const auto add = [&](std::uint8_t page, bool present, auto build) {
    if (!present || (code != kAllPages && code != page)) return false;
    const std::vector<std::uint8_t> bytes = build();
    answer.insert(answer.end(), bytes.begin(), bytes.end());
    return true;
  };
  bool found = add(kPageReadErrorRecovery, true, [&] { return ReadErrorRecoveryPage(context.state, control); });
  found |= add(kPageCdParameters, (options.pages & kPage0D) != 0, [&] { return CdParametersPage(control); });
  found |= add(kPageCapabilities, (options.pages & kPage2A) != 0,
               [&] { return CapabilitiesPage(options, context.state, control); });
  if (!found && code != kAllPages) return kInvalidFieldInCdb;

  // The mode data length counts the whole answer after itself, whatever the
  // allocation length lets through.
  if (headerBytes == 8) {
    PutBe16(answer, 0, static_cast<std::uint32_t>(answer.size() - 2));
  } else {
    if (answer.size() > 256) return kInvalidFieldInCdb;  // too long for MODE SENSE(6)
    answer[0] = static_cast<std::uint8_t>(answer.size() - 1);
  }
  Deliver(context, answer, allocationLength);
  return std::nullopt;
}

}  // namespace

CommandOutcome ModeSense10(CommandContext& context) { return ModeSense(context, 8, Be16(context.cdb, 7)); }

CommandOutcome ModeSense6(CommandContext& context) { return ModeSense(context, 4, context.cdb[4]); }

CommandOutcome ModeSelect6(CommandContext& context) {
  if (context.cdb[1] & 0x01) return kInvalidFieldInCdb;  // saving pages is not supported
  const std::size_t length = context.cdb[4];
  if (length == 0) return std::nullopt;
  if (length > context.dataOut.size()) return kParameterListLengthError;
  const std::span<const std::uint8_t> list = context.dataOut.first(length);
  if (list.size() < 4) return kParameterListLengthError;

  // Everything is checked before anything changes: a list the drive refuses
  // leaves it as it was.
  struct {
    std::uint32_t blockLength;
    std::uint8_t densityCode;
    std::uint8_t errorRecoveryFlags;
    std::uint8_t readRetryCount;
  } next{context.state.blockLength, context.state.densityCode, context.state.errorRecoveryFlags,
         context.state.readRetryCount};

  const std::size_t descriptors = list[3];
  if (descriptors != 0 && descriptors != 8) return kInvalidFieldInParameters;
  if (4 + descriptors > list.size()) return kParameterListLengthError;
  if (descriptors == 8) {
    const std::uint32_t blockLength = Be24(list, 9);
    // 2048-byte blocks always; raw 2352-byte frames only on a drive that
    // reads audio with READ(10).
    const bool rawFrames = blockLength == kFrameBytes && (context.options.reads & kRead10) != 0;
    if (blockLength != 2048 && !rawFrames) return kInvalidFieldInParameters;
    next.densityCode = list[4];
    next.blockLength = blockLength;
  }
  for (std::size_t at = 4 + descriptors; at < list.size();) {
    if (at + 2 > list.size()) return kParameterListLengthError;
    const std::uint8_t page = list[at] & 0x3F;
    const std::size_t pageLength = list[at + 1];
    if (at + 2 + pageLength > list.size()) return kParameterListLengthError;
    if (page == kPageReadErrorRecovery && pageLength >= 2) {
      next.errorRecoveryFlags = list[at + 2];
      next.readRetryCount = list[at + 3];
    } else if (page != kPageCdParameters || (context.options.pages & kPage0D) == 0) {
      return kInvalidFieldInParameters;  // a page this drive does not have
    }
    at += 2 + pageLength;
  }

  context.state.blockLength = next.blockLength;
  context.state.densityCode = next.densityCode;
  context.state.errorRecoveryFlags = next.errorRecoveryFlags;
  context.state.readRetryCount = next.readRetryCount;
  return std::nullopt;
}

}  // namespace quor::emulated
