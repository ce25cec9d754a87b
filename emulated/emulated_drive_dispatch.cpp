// The drive's own answer to a command, as a target gives it: faults, the
// senses a load leaves behind, the command table, status and fixed-format
// sense, the residual.
#include <algorithm>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

// Turns one CDB into status, sense and byte counts, working on drive state that outlives the
// command. Armed faults are tried before the senses a load has queued; lookup, length and medium
// checks follow, and the handler runs last, with Deliver to fill the host's buffer. Loading and
// ejecting leave queues and counters in that state, which later commands use up one step at a
// time.
constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kOpRequestSense = 0x03;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpGetConfiguration = 0x46;
constexpr std::uint8_t kOpGetEventStatus = 0x4A;
constexpr std::uint32_t kFirstInquiryTimeOutSeconds = 2;

constexpr std::uint32_t FaultBit(DriveFault fault) { return 1u << static_cast<unsigned>(fault); }

// Commands a pending unit attention does not hold back: they answer as
// always and leave it for the next command, as MMC drives do.
bool PassesUnitAttention(std::uint8_t opcode) {
  return opcode == kOpInquiry || opcode == kOpRequestSense || opcode == kOpGetConfiguration ||
         opcode == kOpGetEventStatus;
}

// Fixed-format sense (70h, current error), 18 bytes.
void WriteSense(DriveAnswer& answer, const Sense& sense, LoggedCommand& entry) {
  answer.status = kStatusCheckCondition;
  answer.sense.fill(0);
  answer.sense[0] = sense.informationValid ? 0xF0 : 0x70;
  answer.sense[2] = sense.key;
  PutBe32(answer.sense, 3, sense.information);
  answer.sense[7] = kFixedSenseBytes - 8;  // additional sense length: bytes 8 to 17
  answer.sense[12] = sense.asc;
  answer.sense[13] = sense.ascq;
  entry.scsiStatus = kStatusCheckCondition;
  entry.senseKey = sense.key;
  entry.asc = sense.asc;
  entry.ascq = sense.ascq;
}

// Gives the context an image when no disc is loaded, since commands such as INQUIRY run without
// one.
const DiscImage kEmptyDisc = DiscImage::FromMemory({}, {});

}  // namespace

void Deliver(CommandContext& context, std::span<const std::uint8_t> answer, std::uint32_t allocationLength) {
  // The smallest of three sizes wins: a 96-byte INQUIRY answer with allocation length 36 and a
  // 64-byte buffer delivers 36 bytes.
  const std::size_t count =
      std::min({answer.size(), static_cast<std::size_t>(allocationLength), context.dataIn.size()});
  std::copy_n(answer.begin(), count, context.dataIn.begin());
  context.delivered = std::max(context.delivered, count);
}

void NoteLoad(const EmulatedDriveOptions& options, EmulatedDriveState& state) {
  state.afterLoad.clear();
  switch (options.change) {
    case ChangeReport::MediumChanged: state.afterLoad = {kMediumMayHaveChanged}; break;
    case ChangeReport::NoMediumThenChanged: state.afterLoad = {kNoMediumAttention, kMediumMayHaveChanged}; break;
    case ChangeReport::NotReadyThenChanged: state.afterLoad = {kNoMedium, kMediumMayHaveChanged}; break;
    case ChangeReport::NoMediumNeverChanged: state.afterLoad = {kNoMediumAttention}; break;
  }
  // Counts down only after the queued senses are gone. With NotReadyThenChanged and a count of 2,
  // repeated TEST UNIT READY gets two load senses, two becoming-ready senses, then good status.
  state.spinUpLeft = options.spinUpCommands;
  state.events.push_back(MediaEvent::NewMedia);
}

void NoteTrayOpened(EmulatedDriveState& state) {
  // Queued only on the change from closed to open, so ejecting twice reports one removal. The disc
  // itself stays in the state, ready for the tray to close again.
  if (!state.trayOpen) state.events.push_back(MediaEvent::MediaRemoval);
  state.trayOpen = true;
  state.spinning = false;
  state.paused = false;
  state.afterLoad.clear();
  state.spinUpLeft = 0;
}

DriveAnswer EmulatedDrive::Answer(std::span<const std::uint8_t> cdbBytes, DataDirection direction,
                                  std::span<std::uint8_t> data, std::uint32_t timeoutSeconds, LoggedCommand& entry) {
  EmulatedDriveState& state = *state_;
  DriveAnswer answer;
  const auto finish = [&](const CommandOutcome& outcome, std::size_t delivered) {
    if (outcome) {
      WriteSense(answer, *outcome, entry);
    } else {
      answer.status = kStatusGood;
      entry.scsiStatus = kStatusGood;
    }
    if (direction == DataDirection::In) {
      answer.transferred = static_cast<std::uint32_t>(delivered);
      // Cannot wrap for data sent through Deliver, which never counts past the buffer.
      answer.residual = static_cast<std::uint32_t>(data.size() - delivered);
    }
    entry.residual = answer.residual;
    return answer;
  };

  if (cdbBytes.empty()) return finish(kInvalidOpcode, 0);
  const std::uint8_t opcode = cdbBytes[0];
  // This fault stays armed, unlike the two below, which clear their bit when they fire.
  if (state.armedFaults & FaultBit(DriveFault::NeverAnswers)) {
    answer.answered = false;
    return answer;
  }
  if (opcode == kOpInquiry && timeoutSeconds == kFirstInquiryTimeOutSeconds &&
      (state.armedFaults & FaultBit(DriveFault::FailFirstInquiry))) {
    state.armedFaults &= ~FaultBit(DriveFault::FailFirstInquiry);
    answer.answered = false;
    return answer;
  }
  // Comes before the load queue and leaves it untouched; even commands that pass a unit attention
  // get this sense.
  if (state.armedFaults & FaultBit(DriveFault::MediaChangeOnNextCommand)) {
    state.armedFaults &= ~FaultBit(DriveFault::MediaChangeOnNextCommand);
    return finish(kMediumMayHaveChanged, 0);
  }
  // A disc loaded since the last command: the drive reports it, one sense a
  // command, to any command but those that pass a unit attention.
  if (!state.afterLoad.empty() && !PassesUnitAttention(opcode)) {
    // Copied, because pop_front destroys the queued element.
    const Sense sense = state.afterLoad.front();
    state.afterLoad.pop_front();
    return finish(sense, 0);
  }

  const CommandRow* row = FindCommand(opcode);
  // One shared bit is enough: READ CD is known if either of its two read options is set. Rows with
  // no bits skip this test.
  if (row != nullptr && row->reads != 0 && (options_.reads & row->reads) == 0) row = nullptr;
  if (row == nullptr) return finish(kInvalidOpcode, 0);
  const std::size_t cdbLength = std::min<std::size_t>(cdbBytes.size(), 16);
  if (cdbLength < row->cdbLength) return finish(kInvalidFieldInCdb, 0);
  if (row->needsMedium) {
    if (state.trayOpen) return finish(kTrayOpen, 0);
    if (!state.disc) return finish(kNoMedium, 0);
    // Only commands that need the medium reach this countdown, so INQUIRY does not shorten the
    // spin-up.
    if (state.spinUpLeft > 0) {
      --state.spinUpLeft;
      return finish(kBecomingReady, 0);
    }
  }

  // Zero fill lets handlers index a short CDB within 16 bytes.
  std::array<std::uint8_t, 16> cdb{};
  std::copy_n(cdbBytes.begin(), cdbLength, cdb.begin());
  // A direction that disagrees with the table leaves the handler an empty span: MODE SELECT(6)
  // with a nonzero length then fails with a parameter list length error.
  const bool in = row->phase == DataPhase::In && direction == DataDirection::In;
  const bool out = row->phase == DataPhase::Out && direction == DataDirection::Out;
  CommandContext context{state.disc ? *state.disc : kEmptyDisc,
                         options_,
                         state,
                         cdb,
                         in ? data : std::span<std::uint8_t>(),
                         out ? std::span<const std::uint8_t>(data) : std::span<const std::uint8_t>(),
                         entry};
  const CommandOutcome outcome = row->handler(context);
  return finish(outcome, context.delivered);
}

}  // namespace quor::emulated
