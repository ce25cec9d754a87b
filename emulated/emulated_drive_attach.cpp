// What the kernel's CD driver asks when it attaches a drive and opens it, and
// what it polls: READ CAPACITY, GET CONFIGURATION, GET EVENT STATUS
// NOTIFICATION (media class), READ DISC INFORMATION, READ TRACK INFORMATION.
// The answers are those of a read-only CD-ROM drive with a finished disc.
#include <vector>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

constexpr std::uint32_t kUserBlockBytes = 2048;
constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint8_t kMediaClass = 0x04;     // notification class 4
constexpr std::uint8_t kMediaClassBit = 0x10;  // its bit in the class masks

void AddFeature(std::vector<std::uint8_t>& answer, std::uint16_t code, std::uint8_t flags,
                std::initializer_list<std::uint8_t> data) {
  const std::size_t at = answer.size();
  answer.resize(at + 4);
  PutBe16(answer, at, code);
  answer[at + 2] = flags;  // version, persistent, current
  answer[at + 3] = static_cast<std::uint8_t>(data.size());
  answer.insert(answer.end(), data);
}

// The features a read-only CD-ROM drive reports; `current` for those that
// hold with the disc in it.
struct FeatureRow {
  std::uint16_t code;
  bool needsDisc;  // current only with a disc
};

void BuildFeature(std::vector<std::uint8_t>& answer, std::uint16_t code, bool current) {
  const std::uint8_t currentBit = current ? 0x01 : 0x00;
  switch (code) {
    case 0x0000:  // Profile List: CD-ROM
      AddFeature(answer, code, 0x03, {0x00, 0x08, currentBit, 0x00});
      break;
    case 0x0001:  // Core: ATAPI, version 2
      AddFeature(answer, code, 0x0B, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
      break;
    case 0x0002:  // Morphing: polled events
      AddFeature(answer, code, 0x07, {0x00, 0x00, 0x00, 0x00});
      break;
    case 0x0003:  // Removable Medium: tray, eject, lock
      AddFeature(answer, code, 0x03, {0x29, 0x00, 0x00, 0x00});
      break;
    case 0x001E:  // CD Read: CD-Text off, C2 pointers
      AddFeature(answer, code, static_cast<std::uint8_t>(0x08 | currentBit), {0x02, 0x00, 0x00, 0x00});
      break;
    default: break;
  }
}

constexpr FeatureRow kFeatures[] = {{0x0000, false}, {0x0001, false}, {0x0002, false}, {0x0003, false}, {0x001E, true}};

const ImageTrack* TrackByNumber(const DiscImage& image, std::uint32_t number) {
  for (const ImageTrack& track : image.Tracks())
    if (static_cast<std::uint32_t>(track.number) == number) return &track;
  return nullptr;
}

}  // namespace

CommandOutcome ReadCapacity(CommandContext& context) {
  std::array<std::uint8_t, 8> answer{};
  PutBe32(answer, 0, context.image.LeadOut() - 1);  // the last block
  PutBe32(answer, 4, kUserBlockBytes);
  Deliver(context, answer, static_cast<std::uint32_t>(answer.size()));
  return std::nullopt;
}

CommandOutcome GetConfiguration(CommandContext& context) {
  const std::uint8_t requestType = context.cdb[1] & 0x03;
  const std::uint32_t start = Be16(context.cdb, 2);
  if (requestType == 3) return kInvalidFieldInCdb;
  const bool disc = context.state.disc != nullptr && !context.state.trayOpen;
  std::vector<std::uint8_t> answer(8);
  PutBe16(answer, 6, disc ? kProfileCdRom : 0);
  for (const FeatureRow& row : kFeatures) {
    const bool current = disc || !row.needsDisc;
    if (row.code < start) continue;
    if (requestType == 1 && !current) continue;
    if (requestType == 2 && row.code != start) continue;
    BuildFeature(answer, row.code, current);
  }
  PutBe32(answer, 0, static_cast<std::uint32_t>(answer.size() - 4));
  Deliver(context, answer, Be16(context.cdb, 7));
  return std::nullopt;
}

CommandOutcome GetEventStatus(CommandContext& context) {
  // Only polling is supported; asynchronous notification is not.
  if ((context.cdb[1] & 0x01) == 0) return kInvalidFieldInCdb;
  std::vector<std::uint8_t> answer(4);
  answer[3] = kMediaClassBit;  // the classes supported
  if ((context.cdb[4] & kMediaClassBit) == 0) {
    answer[2] = 0x80;  // no event available of the classes asked for
  } else {
    EmulatedDriveState& state = context.state;
    MediaEvent event = MediaEvent::NoChange;
    if (!state.events.empty()) {
      event = state.events.front();
      state.events.pop_front();
    }
    answer[2] = kMediaClass;
    answer.push_back(static_cast<std::uint8_t>(event));
    answer.push_back(static_cast<std::uint8_t>((state.trayOpen ? 0x01 : 0x00) |
                                               (state.disc != nullptr && !state.trayOpen ? 0x02 : 0x00)));
    answer.push_back(0);  // start slot
    answer.push_back(0);  // end slot
  }
  PutBe16(answer, 0, static_cast<std::uint32_t>(answer.size() - 2));
  Deliver(context, answer, Be16(context.cdb, 7));
  return std::nullopt;
}

CommandOutcome ReadDiscInformation(CommandContext& context) {
  if ((context.cdb[1] & 0x07) != 0) return kInvalidFieldInCdb;  // standard disc information only
  const DiscImage& image = context.image;
  if (image.Tracks().empty()) return kNoMedium;
  const auto sessions = static_cast<std::uint32_t>(image.LastSession());
  const ImageTrack* lastFirst = image.FirstTrackOfLastSession();
  std::vector<std::uint8_t> answer(34);
  PutBe16(answer, 0, static_cast<std::uint32_t>(answer.size() - 2));
  answer[2] = 0x0E;  // last session complete, disc finalized, not erasable
  answer[3] = static_cast<std::uint8_t>(image.Tracks().front().number);
  answer[4] = static_cast<std::uint8_t>(sessions);
  answer[5] = static_cast<std::uint8_t>(lastFirst->number);
  answer[6] = static_cast<std::uint8_t>(image.Tracks().back().number);
  answer[7] = 0x20;                                                                              // unrestricted use
  answer[8] = image.Tracks().back().audio || image.Tracks().back().dataMode == 1 ? 0x00 : 0x20;  // CD-DA/CD-ROM or XA
  // No next session can be written: the lead-in and lead-out fields are all ones.
  PutBe32(answer, 16, 0xFFFFFFFF);
  PutBe32(answer, 20, 0xFFFFFFFF);
  Deliver(context, answer, Be16(context.cdb, 7));
  return std::nullopt;
}

CommandOutcome ReadTrackInformation(CommandContext& context) {
  const DiscImage& image = context.image;
  const std::uint8_t addressType = context.cdb[1] & 0x03;
  const std::uint32_t number = Be32(context.cdb, 2);
  const ImageTrack* track = nullptr;
  if (addressType == 0) {
    track = image.TrackAt(number);
  } else if (addressType == 1) {
    track = TrackByNumber(image, number);
  } else if (addressType == 2) {
    for (const ImageTrack& candidate : image.Tracks())
      if (static_cast<std::uint32_t>(candidate.session) == number) {
        track = &candidate;
        break;
      }
  }
  if (track == nullptr) return kInvalidFieldInCdb;
  std::vector<std::uint8_t> answer(36);
  PutBe16(answer, 0, static_cast<std::uint32_t>(answer.size() - 2));
  answer[2] = static_cast<std::uint8_t>(track->number);
  answer[3] = static_cast<std::uint8_t>(track->session);
  answer[5] = track->audio ? 0x00 : 0x04;                                        // track mode: the control nibble
  answer[6] = track->audio ? 0x0F : static_cast<std::uint8_t>(track->dataMode);  // data mode (Fh: none)
  PutBe32(answer, 8, track->start);
  PutBe32(answer, 24, track->length);
  Deliver(context, answer, Be16(context.cdb, 7));
  return std::nullopt;
}

}  // namespace quor::emulated
