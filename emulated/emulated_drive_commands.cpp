// The emulated drive's command table, and the commands that identify and
// control the drive: TEST UNIT READY, REQUEST SENSE, INQUIRY (with its vital
// product data), SET CD SPEED, PAUSE/RESUME, START STOP UNIT, PREVENT ALLOW
// MEDIUM REMOVAL.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

// MMC drives take every command as a 12-byte packet; the lengths below are
// the shortest CDB that carries each command's fields.
constexpr std::array kCommands{
    CommandRow{0x00, 6, DataPhase::None, true, TestUnitReady},
    CommandRow{0x03, 6, DataPhase::In, false, RequestSense},
    CommandRow{0x12, 6, DataPhase::In, false, Inquiry},
    CommandRow{0x15, 6, DataPhase::Out, false, ModeSelect6},
    CommandRow{0x1A, 6, DataPhase::In, false, ModeSense6},
    CommandRow{0x1B, 6, DataPhase::None, false, StartStopUnit},
    CommandRow{0x1E, 6, DataPhase::None, false, PreventAllow},
    CommandRow{0x25, 10, DataPhase::In, true, ReadCapacity},
    CommandRow{0x28, 10, DataPhase::In, true, Read10},
    CommandRow{0x43, 10, DataPhase::In, true, ReadToc},
    CommandRow{0x46, 10, DataPhase::In, false, GetConfiguration},
    CommandRow{0x4A, 10, DataPhase::In, false, GetEventStatus},
    CommandRow{0x4B, 10, DataPhase::None, true, PauseResume},
    CommandRow{0x51, 10, DataPhase::In, true, ReadDiscInformation},
    CommandRow{0x52, 10, DataPhase::In, true, ReadTrackInformation},
    CommandRow{0x5A, 10, DataPhase::In, false, ModeSense10},
    CommandRow{0xBB, 12, DataPhase::None, false, SetCdSpeed},
    CommandRow{0xBE, 12, DataPhase::In, true, ReadCd, kReadCd | kReadCdUser},
    CommandRow{0xD4, 10, DataPhase::In, true, ReadD4, kReadD4},
    CommandRow{0xD8, 12, DataPhase::In, true, ReadD8, kReadD8},
};

constexpr std::size_t kInquiryLength = 96;
constexpr std::uint8_t kPeripheralCdRom = 0x05;
constexpr std::uint8_t kRemovableMedium = 0x80;
constexpr char kVendorSpecific[] = "EMULATED DISC DRIVE ";  // 20 bytes at 36..55
static_assert(sizeof kVendorSpecific - 1 == 20);

constexpr std::uint32_t kFastestSpeed = 0xFFFF;
constexpr std::uint16_t kSlowestSpeed = 176;  // 1x: 75 frames of 2352 bytes a second

// An identity field: the text cut to its width and padded with blanks.
void PutField(std::span<std::uint8_t> answer, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) answer[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace

const CommandRow* FindCommand(std::uint8_t opcode) {
  const auto row = std::find_if(kCommands.begin(), kCommands.end(),
                                [opcode](const CommandRow& candidate) { return candidate.opcode == opcode; });
  return row == kCommands.end() ? nullptr : &*row;
}

CommandOutcome TestUnitReady(CommandContext&) { return std::nullopt; }

// Vital product data: the supported pages, the unit serial number and a
// device identification by vendor and product, what the kernel asks for when
// it attaches a device.
CommandOutcome VitalProductData(CommandContext& context) {
  const EmulatedDriveOptions& options = context.options;
  std::vector<std::uint8_t> answer(4);
  answer[0] = kPeripheralCdRom;
  answer[1] = context.cdb[2];
  switch (context.cdb[2]) {
    case 0x00: answer.insert(answer.end(), {0x00, 0x80, 0x83}); break;
    case 0x80: {
      // The serial number: the SCSI address, unique among the emulated drives of a map.
      const std::string serial = "EMU" + std::to_string(options.address.PortNumber) + "-" +
                                 std::to_string(options.address.TargetId) + "-" + std::to_string(options.address.Lun);
      answer.insert(answer.end(), serial.begin(), serial.end());
      break;
    }
    case 0x83: {
      // One descriptor: T10 vendor identification, ASCII, of the logical unit.
      std::vector<std::uint8_t> id(24);
      PutField(id, 0, 8, options.vendor);
      PutField(id, 8, 16, options.product);
      answer.insert(answer.end(), {0x02, 0x01, 0x00, static_cast<std::uint8_t>(id.size())});
      answer.insert(answer.end(), id.begin(), id.end());
      break;
    }
    default: return kInvalidFieldInCdb;
  }
  PutBe16(answer, 2, static_cast<std::uint32_t>(answer.size() - 4));
  Deliver(context, answer, Be16(context.cdb, 3));
  return std::nullopt;
}

CommandOutcome Inquiry(CommandContext& context) {
  // Command support data (CmdDt) is not kept.
  if (context.cdb[1] & 0x02) return kInvalidFieldInCdb;
  if (context.cdb[1] & 0x01) return VitalProductData(context);
  if (context.cdb[2] != 0) return kInvalidFieldInCdb;
  std::array<std::uint8_t, kInquiryLength> answer{};
  answer[0] = kPeripheralCdRom;
  answer[1] = kRemovableMedium;
  answer[2] = 0x05;  // SPC-3
  answer[3] = 0x02;  // response data format 2
  answer[4] = static_cast<std::uint8_t>(kInquiryLength - 5);
  PutField(answer, 8, 8, context.options.vendor);
  PutField(answer, 16, 16, context.options.product);
  PutField(answer, 32, 4, context.options.revision);
  PutField(answer, 36, 20, kVendorSpecific);
  Deliver(context, answer, Be16(context.cdb, 3));
  return std::nullopt;
}

CommandOutcome SetCdSpeed(CommandContext& context) {
  if (context.options.refuseSpeed) return kInvalidOpcode;
  // The drive takes the nearest speed it has: none above its maximum, none
  // below 1x. FFFFh asks for the fastest.
  const std::uint32_t asked = Be16(context.cdb, 2);
  const std::uint32_t fastest = context.options.maxSpeed;
  const std::uint32_t slowest = std::min<std::uint32_t>(kSlowestSpeed, fastest);
  const std::uint32_t speed = asked == kFastestSpeed ? fastest : std::clamp(asked, slowest, fastest);
  context.state.currentSpeed = static_cast<std::uint16_t>(speed);
  return std::nullopt;
}

CommandOutcome PauseResume(CommandContext& context) {
  // No audio play is emulated: the drive only records whether it was asked
  // to hold or to go on.
  context.state.paused = (context.cdb[8] & 0x01) == 0;
  return std::nullopt;
}

CommandOutcome StartStopUnit(CommandContext& context) {
  const std::uint8_t flags = context.cdb[4];
  // A power condition, when given, is all the command asks for.
  if (flags >> 4) return std::nullopt;
  const bool loadEject = (flags & 0x02) != 0;
  const bool start = (flags & 0x01) != 0;
  EmulatedDriveState& state = context.state;
  if (!loadEject) {
    if (start && state.trayOpen) return kTrayOpen;
    state.spinning = start;
    return std::nullopt;
  }
  if (!start) {
    if (state.locked) return kMediumRemovalPrevented;
    NoteTrayOpened(state);
    return std::nullopt;
  }
  // Closing the tray brings the disc back in: the next commands hear of it.
  if (state.trayOpen && state.disc) NoteLoad(context.options, state);
  state.trayOpen = false;
  state.spinning = true;
  return std::nullopt;
}

CommandOutcome PreventAllow(CommandContext& context) {
  // Bit 0 locks the tray for the host (persistent prevention, bit 1, is the
  // same here: one host).
  context.state.locked = (context.cdb[4] & 0x03) != 0;
  return std::nullopt;
}

CommandOutcome RequestSense(CommandContext& context) {
  // Every error is reported with its command (autosense): nothing is left
  // pending for REQUEST SENSE.
  std::array<std::uint8_t, kFixedSenseBytes> answer{};
  answer[0] = 0x70;
  answer[7] = kFixedSenseBytes - 8;
  Deliver(context, answer, context.cdb[4]);
  return std::nullopt;
}

}  // namespace quor::emulated
