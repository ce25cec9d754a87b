// READ TOC/PMA/ATIP for the emulated drive: format 0 (the table of contents)
// and format 1 (session information), with block or minute:second:frame
// addresses. The lead-out of format 0 is the end of the image, the lead-out of
// the disc's last session; format 1 names the last session and its first
// track, as multi-session drives give it.
#include <vector>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

constexpr std::uint8_t kLeadOutTrack = 0xAA;
constexpr std::uint8_t kAdrPosition = 0x10;  // ADR 1: the Q channel gives positions
constexpr std::uint8_t kControlData = 0x04;
constexpr std::uint32_t kLeadInFrames = 150;  // MSF addresses count the 2-second lead-in

std::uint8_t AdrControl(const ImageTrack& track) {
  return static_cast<std::uint8_t>(kAdrPosition | (track.audio ? 0x00 : kControlData));
}

void PutAddress(std::vector<std::uint8_t>& answer, std::size_t at, std::uint32_t lba, bool msf) {
  if (!msf) {
    PutBe32(answer, at, lba);
    return;
  }
  const std::uint32_t frames = lba + kLeadInFrames;
  answer[at] = 0;
  answer[at + 1] = static_cast<std::uint8_t>(frames / (75 * 60));
  answer[at + 2] = static_cast<std::uint8_t>(frames / 75 % 60);
  answer[at + 3] = static_cast<std::uint8_t>(frames % 75);
}

void AddDescriptor(std::vector<std::uint8_t>& answer, std::uint8_t adrControl, std::uint8_t number, std::uint32_t lba,
                   bool msf) {
  const std::size_t at = answer.size();
  answer.resize(at + 8);
  answer[at + 1] = adrControl;
  answer[at + 2] = number;
  PutAddress(answer, at + 4, lba, msf);
}

}  // namespace

CommandOutcome ReadToc(CommandContext& context) {
  const std::vector<ImageTrack>& tracks = context.image.Tracks();
  if (tracks.empty()) return kNoMedium;
  const bool msf = (context.cdb[1] & 0x02) != 0;
  std::uint8_t format = context.cdb[2] & 0x0F;
  // Older host software puts the format in the top bits of the control byte.
  if (format == 0) format = static_cast<std::uint8_t>(context.cdb[9] >> 6);
  const std::uint8_t startTrack = context.cdb[6];
  const ImageTrack& first = tracks.front();
  const ImageTrack& last = tracks.back();

  std::vector<std::uint8_t> answer(4);
  answer[2] = static_cast<std::uint8_t>(first.number);
  answer[3] = static_cast<std::uint8_t>(last.number);
  if (format == 0) {
    if (startTrack != kLeadOutTrack && startTrack > last.number) return kInvalidFieldInCdb;
    for (const ImageTrack& track : tracks)
      if (startTrack != kLeadOutTrack && track.number >= startTrack)
        AddDescriptor(answer, AdrControl(track), static_cast<std::uint8_t>(track.number), track.start, msf);
    // The lead-out carries the control of the track before it.
    AddDescriptor(answer, AdrControl(last), kLeadOutTrack, context.image.LeadOut(), msf);
  } else if (format == 1) {
    const ImageTrack& lastSessionFirst = *context.image.FirstTrackOfLastSession();
    answer[2] = 1;  // first and last session
    answer[3] = static_cast<std::uint8_t>(context.image.LastSession());
    AddDescriptor(answer, AdrControl(lastSessionFirst), static_cast<std::uint8_t>(lastSessionFirst.number),
                  lastSessionFirst.start, msf);
  } else {
    return kInvalidFieldInCdb;
  }
  PutBe16(answer, 0, static_cast<std::uint32_t>(answer.size() - 2));
  Deliver(context, answer, Be16(context.cdb, 7));
  return std::nullopt;
}

}  // namespace quor::emulated
