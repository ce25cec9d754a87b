// The emulated drive's read commands: READ CD (BEh), READ(10) (28h) and the
// vendor reads D8h and D4h, which deliver raw 2352-byte frames. An audio read
// may land some bytes early or late (the option `jitter`), as worn drives do.
//
// A read is checked whole before any byte moves: a read the drive refuses
// leaves the host's buffer as it was. A read that meets a frame the drive
// cannot read (the option `medium-errors`) delivers the frames before it and
// fails with a medium error naming the frame, as drives do.
#include <algorithm>
#include <array>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

enum class SectorKind { Audio, Mode1, Mode2Form1, Mode2Form2 };

// The fields of a raw frame, as byte ranges [begin, end).
struct Field {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct SectorLayout {
  Field sync, header, subheader, user, edcEcc;
};

constexpr Field kNone{};
constexpr Field kSync{0, 12};
constexpr Field kHeader{12, 16};
constexpr SectorLayout kAudioLayout{kNone, kNone, kNone, {0, kFrameBytes}, kNone};
constexpr SectorLayout kMode1Layout{kSync, kHeader, kNone, {16, 2064}, {2064, kFrameBytes}};
constexpr SectorLayout kMode2FormlessLayout{kSync, kHeader, kNone, {16, kFrameBytes}, kNone};
constexpr SectorLayout kForm1Layout{kSync, kHeader, {16, 24}, {24, 2072}, {2072, kFrameBytes}};
constexpr SectorLayout kForm2Layout{kSync, kHeader, {16, 24}, {24, 2348}, {2348, kFrameBytes}};

// READ CD byte 9.
constexpr std::uint8_t kWantSync = 0x80;
constexpr std::uint8_t kWantSubheader = 0x40;
constexpr std::uint8_t kWantHeader = 0x20;
constexpr std::uint8_t kWantUserData = 0x10;
constexpr std::uint8_t kWantEdcEcc = 0x08;
constexpr std::uint8_t kUserDataOnly = 0x10;
constexpr std::size_t kC2Bytes = 294;
constexpr std::size_t kC2AndBlockErrorBytes = 296;

// READ CD byte 1, the expected sector type.
enum ExpectedSector : std::uint8_t {
  kAnySector = 0,
  kCdDa = 1,
  kMode1 = 2,
  kMode2Formless = 3,
  kMode2Form1 = 4,
  kMode2Form2 = 5,
};

// The track a frame belongs to; frames before the first track are its pregap.
const ImageTrack* TrackOf(const DiscImage& image, std::uint32_t lba) {
  const ImageTrack* track = image.TrackAt(lba);
  if (track == nullptr && !image.Tracks().empty()) track = &image.Tracks().front();
  return track;
}

// The track's mode, or for mode 2 the form in the subheader's submode byte
// of `frame`, the frame's bytes (read only for a mode 2 track).
SectorKind KindOfFrame(const DiscImage& image, std::uint32_t lba, std::span<const std::uint8_t> frame) {
  const ImageTrack* track = TrackOf(image, lba);
  if (track == nullptr || track->audio) return SectorKind::Audio;
  if (track->dataMode != 2) return SectorKind::Mode1;
  return (frame[18] & 0x20) ? SectorKind::Mode2Form2 : SectorKind::Mode2Form1;
}

// The kind of a frame, reading it only for a mode 2 track; a BIN that no
// longer reads is noted in the context.
SectorKind KindOf(CommandContext& context, std::uint32_t lba) {
  const ImageTrack* track = TrackOf(context.image, lba);
  if (track == nullptr || track->audio) return SectorKind::Audio;
  if (track->dataMode != 2) return SectorKind::Mode1;
  std::array<std::uint8_t, kFrameBytes> frame{};
  if (!context.image.ReadFrame(lba, frame)) context.imageUnreadable = true;
  return KindOfFrame(context.image, lba, frame);
}

// The BIN no longer holds what the disc was loaded from (shortened or
// rewritten while served): the read fails whole as an unrecovered read error
// at its first frame, as a drive reports a sector it cannot read, rather than
// hand out another disc's bytes under this disc's table of contents.
CommandOutcome ImageUnreadable(CommandContext& context, std::uint32_t lba) {
  // Bytes already read into the buffer may be the new file's.
  std::fill(context.dataIn.begin(), context.dataIn.end(), std::uint8_t{0});
  context.delivered = 0;
  context.entry.jitterShift = 0;
  Sense sense = kImageReadError;
  sense.informationValid = true;
  sense.information = lba;
  return sense;
}

// Bytes to the host, stopping where the host's buffer ends.
class Transfer {
 public:
  explicit Transfer(std::span<std::uint8_t> out) : out_(out) {}
  void Put(std::span<const std::uint8_t> bytes) {
    const std::size_t count = std::min(bytes.size(), out_.size() - at_);
    std::copy_n(bytes.begin(), count, out_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += count;
  }
  void Zeros(std::size_t count) {
    count = std::min(count, out_.size() - at_);
    std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(at_), count, std::uint8_t{0});
    at_ += count;
  }
  void Put(std::span<const std::uint8_t> frame, Field field) {
    Put(frame.subspan(field.begin, field.end - field.begin));
  }
  bool Full() const { return at_ == out_.size(); }
  std::size_t Count() const { return at_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

// Frames between two sessions hold no user data: a read touching them is
// refused whole with the sense of an address outside the disc (5/21/00), as
// for a read past the lead-out.
CommandOutcome CheckRange(const DiscImage& image, std::uint32_t lba, std::uint32_t count) {
  if (count == 0) return std::nullopt;
  if (lba >= image.LeadOut() || count > image.LeadOut() - lba) return kLbaOutOfRange;
  if (image.LastSession() > 1)
    for (std::uint32_t i = 0; i < count; ++i)
      if (image.InSessionGap(lba + i)) return kLbaOutOfRange;
  return std::nullopt;
}

// The first unreadable frame of a read, if any.
std::optional<std::uint32_t> FirstBadFrame(const EmulatedDriveOptions& options, std::uint32_t lba,
                                           std::uint32_t count) {
  std::optional<std::uint32_t> first;
  if (count == 0) return first;
  const std::uint32_t last = lba + count - 1;
  for (const FrameRange& range : options.mediumErrors) {
    if (range.last < lba || range.first > last) continue;
    const std::uint32_t bad = std::max(range.first, lba);
    if (!first || bad < *first) first = bad;
  }
  return first;
}

// Frames of a read the drive delivers: those before the first bad one.
std::uint32_t GoodFrames(const EmulatedDriveOptions& options, std::uint32_t lba, std::uint32_t count) {
  const std::optional<std::uint32_t> bad = FirstBadFrame(options, lba, count);
  return bad ? *bad - lba : count;
}

// GOOD when every frame was read; else the medium error of the first bad one.
CommandOutcome ReadOutcome(std::uint32_t lba, std::uint32_t count, std::uint32_t good) {
  if (good == count) return std::nullopt;
  Sense sense = kUnrecoveredReadError;
  sense.informationValid = true;
  sense.information = lba + good;
  return sense;
}

bool AllAudio(CommandContext& context, std::uint32_t lba, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (KindOf(context, lba + i) != SectorKind::Audio) return false;
  return true;
}

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Where the next audio read lands: a whole number of samples within the
// jitter, drawn from the sequence that `seed` starts. A new seed starts the
// sequence again.
std::int64_t NextJitterShift(CommandContext& context) {
  const std::uint32_t samples = context.options.jitterBytes / 4;
  if (samples == 0) return 0;
  EmulatedDriveState& state = context.state;
  if (state.jitterSeed != context.options.seed) {
    state.jitterSeed = context.options.seed;
    state.jitterState = context.options.seed;
  }
  const std::uint64_t span = 2ull * samples + 1;
  const auto drawn = static_cast<std::int64_t>(SplitMix64(state.jitterState) % span);
  return (drawn - static_cast<std::int64_t>(samples)) * 4;
}

// Raw frames from `lba` on; audio reads shifted by the jitter, with zeros
// where the shift reaches past either end of the image. False when the BIN
// no longer reads.
bool DeliverRawFrames(CommandContext& context, std::uint32_t lba, std::uint32_t count) {
  std::int64_t shift = 0;
  if (AllAudio(context, lba, count)) shift = NextJitterShift(context);
  context.entry.jitterShift = static_cast<std::int32_t>(shift);

  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(count) * kFrameBytes, context.dataIn.size());
  const std::int64_t from = static_cast<std::int64_t>(lba) * kFrameBytes + shift;
  const auto imageSize = static_cast<std::int64_t>(context.image.LeadOut()) * kFrameBytes;
  // The part of [from, from + length) inside the image; zeros around it.
  const std::int64_t begin = std::clamp<std::int64_t>(from, 0, imageSize);
  const std::int64_t end = std::clamp<std::int64_t>(from + static_cast<std::int64_t>(length), 0, imageSize);
  const std::span<std::uint8_t> out = context.dataIn.first(length);
  const auto before =
      static_cast<std::size_t>(std::clamp<std::int64_t>(begin - from, 0, static_cast<std::int64_t>(length)));
  const auto inside = static_cast<std::size_t>(std::max<std::int64_t>(end - begin, 0));
  std::fill_n(out.begin(), before, std::uint8_t{0});
  if (inside > 0 && !context.image.Read(static_cast<std::uint64_t>(begin), out.subspan(before, inside))) return false;
  if (before + inside < length)
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(before + inside), out.end(), std::uint8_t{0});
  context.delivered = length;
  return true;
}

bool Matches(std::uint8_t expected, SectorKind kind) {
  switch (expected) {
    case kAnySector: return true;
    case kCdDa: return kind == SectorKind::Audio;
    case kMode1: return kind == SectorKind::Mode1;
    case kMode2Formless: return kind == SectorKind::Mode2Form1 || kind == SectorKind::Mode2Form2;
    case kMode2Form1: return kind == SectorKind::Mode2Form1;
    case kMode2Form2: return kind == SectorKind::Mode2Form2;
    default: return false;
  }
}

const SectorLayout& LayoutOf(SectorKind kind, std::uint8_t expected) {
  switch (kind) {
    case SectorKind::Audio: return kAudioLayout;
    case SectorKind::Mode1: return kMode1Layout;
    case SectorKind::Mode2Form1: return expected == kMode2Formless ? kMode2FormlessLayout : kForm1Layout;
    case SectorKind::Mode2Form2: return expected == kMode2Formless ? kMode2FormlessLayout : kForm2Layout;
  }
  return kAudioLayout;
}

}  // namespace

CommandOutcome ReadCd(CommandContext& context) {
  const std::uint8_t expected = (context.cdb[1] >> 2) & 0x07;
  const std::uint32_t lba = Be32(context.cdb, 2);
  const std::uint32_t count = Be24(context.cdb, 6);
  const std::uint8_t fields = context.cdb[9];
  const std::uint8_t c2 = (fields >> 1) & 0x03;
  if (expected > kMode2Form2 || c2 == 3) return kInvalidFieldInCdb;
  if (context.cdb[10] & 0x07) return kInvalidFieldInCdb;  // no sub-channel data is kept
  if (const CommandOutcome range = CheckRange(context.image, lba, count)) return range;

  // A drive that gives audio only as user data refuses any other field
  // selection for an audio sector.
  const bool audioUserDataOnly = (context.options.reads & kReadCd) == 0;
  bool allAudio = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SectorKind kind = KindOf(context, lba + i);
    if (context.imageUnreadable) return ImageUnreadable(context, lba + i);
    if (!Matches(expected, kind)) return kIllegalModeForTrack;
    if (kind != SectorKind::Audio) allAudio = false;
    if (kind == SectorKind::Audio && audioUserDataOnly && fields != kUserDataOnly) return kInvalidFieldInCdb;
  }

  const std::uint32_t good = GoodFrames(context.options, lba, count);
  if (allAudio && c2 == 0 && (fields & kWantUserData)) {
    if (!DeliverRawFrames(context, lba, good)) return ImageUnreadable(context, lba);
    return ReadOutcome(lba, count, good);
  }
  Transfer transfer(context.dataIn);
  std::array<std::uint8_t, kFrameBytes> frame{};
  for (std::uint32_t i = 0; i < good && !transfer.Full(); ++i) {
    if (!context.image.ReadFrame(lba + i, frame)) return ImageUnreadable(context, lba);
    const SectorLayout& layout = LayoutOf(KindOfFrame(context.image, lba + i, frame), expected);
    if (fields & kWantSync) transfer.Put(frame, layout.sync);
    if (fields & kWantHeader) transfer.Put(frame, layout.header);
    if (fields & kWantSubheader) transfer.Put(frame, layout.subheader);
    if (fields & kWantUserData) transfer.Put(frame, layout.user);
    if (fields & kWantEdcEcc) transfer.Put(frame, layout.edcEcc);
    // No read errors: every C2 error pointer is clear.
    if (c2 == 1) transfer.Zeros(kC2Bytes);
    if (c2 == 2) transfer.Zeros(kC2AndBlockErrorBytes);
  }
  context.delivered = transfer.Count();
  return ReadOutcome(lba, count, good);
}

CommandOutcome Read10(CommandContext& context) {
  const std::uint32_t lba = Be32(context.cdb, 2);
  const std::uint32_t count = Be16(context.cdb, 7);
  if (const CommandOutcome range = CheckRange(context.image, lba, count)) return range;

  const std::uint32_t good = GoodFrames(context.options, lba, count);
  if (context.state.blockLength == kFrameBytes) {
    // Raw frames, audio only on a drive that reads it this way.
    if ((context.options.reads & kRead10) == 0)
      for (std::uint32_t i = 0; i < count; ++i)
        if (KindOf(context, lba + i) == SectorKind::Audio) return kIllegalModeForTrack;
    if (context.imageUnreadable || !DeliverRawFrames(context, lba, good)) return ImageUnreadable(context, lba);
    return ReadOutcome(lba, count, good);
  }
  // 2048-byte blocks: the user data of data sectors; audio sectors have none.
  for (std::uint32_t i = 0; i < count; ++i) {
    const SectorKind kind = KindOf(context, lba + i);
    if (context.imageUnreadable) return ImageUnreadable(context, lba + i);
    if (kind != SectorKind::Mode1 && kind != SectorKind::Mode2Form1) return kIllegalModeForTrack;
  }
  Transfer transfer(context.dataIn);
  std::array<std::uint8_t, kFrameBytes> frame{};
  for (std::uint32_t i = 0; i < good && !transfer.Full(); ++i) {
    if (!context.image.ReadFrame(lba + i, frame)) return ImageUnreadable(context, lba);
    transfer.Put(frame, LayoutOf(KindOfFrame(context.image, lba + i, frame), kAnySector).user);
  }
  context.delivered = transfer.Count();
  return ReadOutcome(lba, count, good);
}

CommandOutcome ReadD8(CommandContext& context) {
  // D8 00 LBA(4) COUNT(4) SUBCODE 00: raw frames, no sub-channel kept.
  if (context.cdb[10] != 0) return kInvalidFieldInCdb;
  const std::uint32_t lba = Be32(context.cdb, 2);
  const std::uint32_t count = Be32(context.cdb, 6);
  if (const CommandOutcome range = CheckRange(context.image, lba, count)) return range;
  const std::uint32_t good = GoodFrames(context.options, lba, count);
  if (!DeliverRawFrames(context, lba, good)) return ImageUnreadable(context, lba);
  return ReadOutcome(lba, count, good);
}

CommandOutcome ReadD4(CommandContext& context) {
  // D4 00 LBA(4) 00 COUNT(2) 00: raw frames.
  const std::uint32_t lba = Be32(context.cdb, 2);
  const std::uint32_t count = Be16(context.cdb, 7);
  if (const CommandOutcome range = CheckRange(context.image, lba, count)) return range;
  const std::uint32_t good = GoodFrames(context.options, lba, count);
  if (!DeliverRawFrames(context, lba, good)) return ImageUnreadable(context, lba);
  return ReadOutcome(lba, count, good);
}

}  // namespace quor::emulated
