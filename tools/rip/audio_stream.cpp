#include "tools/rip/audio_stream.h"

#include <algorithm>
#include <string>

#include "tools/rip/disc.h"
#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

// The drive's default; used when it does not say.
constexpr std::int32_t kDefaultOverlapFrames = 3;
// Beyond this an overlap count makes no sense for reads of 255 frames.
constexpr std::int32_t kMaxOverlapFrames = 64;

// The six numbers of outDataInfo.
struct DataInfo {
  std::uint32_t validLength = 0;
  std::uint32_t bufferSize = 0;
  std::uint32_t validFrames = 0;
  std::uint32_t firstValidFrame = 0;
  std::uint32_t offset = 0;
  std::uint32_t readIssued = 0;
};

std::string FrameText(std::uint32_t frame) { return "frame " + std::to_string(frame); }

[[noreturn]] void Stopped() { throw RipError(ExitCode::Interrupted, "Stopped: the track being ripped was not kept."); }

[[noreturn]] void Discontinuous(std::uint32_t expected, const std::string& what) {
  throw RipError(ExitCode::ReadFailed, "The drive handed back data that does not continue the rip at " +
                                           FrameText(expected) + " (" + what + ").");
}

// The numbers of a successful read, checked against what was asked: the
// valid bytes lie inside the buffer, are whole frames and start at `start`.
DataInfo CheckedInfo(const Variant& buffer, const Variant& info, std::int32_t frames, std::uint32_t start) {
  if (info.Type() != VT_ARRAY_UI4 || info.Array().ElementCount() < 6)
    Discontinuous(start, "no description of the data came with it");
  const SafeArray& numbers = info.Array();
  DataInfo d{numbers.GetNumber(0), numbers.GetNumber(1), numbers.GetNumber(2),
             numbers.GetNumber(3), numbers.GetNumber(4), numbers.GetNumber(5)};
  const std::uint64_t asked = static_cast<std::uint64_t>(frames) * kFrameBytes;
  if (buffer.Type() != VT_ARRAY_UI1 || buffer.Array().ElementCount() < asked || d.bufferSize != asked)
    Discontinuous(start, "the buffer is not the size asked for");
  if (static_cast<std::uint64_t>(d.offset) + d.validLength > d.bufferSize)
    Discontinuous(start, "the valid bytes run past the buffer");
  if (static_cast<std::uint64_t>(d.validFrames) * kFrameBytes != d.validLength)
    Discontinuous(start, "the valid bytes are not whole frames");
  if (d.firstValidFrame != start) Discontinuous(start, "it starts at " + FrameText(d.firstValidFrame));
  return d;
}

std::int32_t OverlapFrames(ICD_Rom& rom) {
  std::int32_t overlap = kDefaultOverlapFrames;
  if (rom.GetNumOverlapFramesFromCDRom(&overlap) != S_OK) overlap = kDefaultOverlapFrames;
  return std::clamp(overlap, 0, kMaxOverlapFrames);
}

}  // namespace

StreamCounters ReadAudio(ICD_Rom& rom, std::uint32_t first, std::uint32_t end, std::uint32_t readableEnd,
                         const StreamSettings& settings, const StreamSink& sink) {
  StreamCounters counters;
  if (end <= first) return counters;
  if (StopRequested()) Stopped();
  readableEnd = std::max(readableEnd, end);
  const bool corrected = settings.mode == ReadMode::Corrected;
  const std::int64_t perRead = std::clamp(settings.framesPerRead, 1, kMaxFramesPerRead);
  const std::int64_t overlap = corrected ? OverlapFrames(rom) : 0;
  const int attempts = std::max(settings.attempts, 1);

  const std::uint64_t need = static_cast<std::uint64_t>(end - first) * kFrameBytes;
  std::uint64_t produced = 0;
  std::uint32_t next = first;  // the first frame the next read must deliver
  // Whether the drive moves a read that continues the previous one back by
  // its overlap frames. Until a read shows it, no read may ask for frames
  // past readableEnd even if it were not moved back.
  bool movesBack = false;
  int failures = 0;
  int stuck = 0;
  Variant buffer, info;

  while (produced < need) {
    if (StopRequested()) Stopped();
    const std::int64_t framesLeft = static_cast<std::int64_t>(end) - next;
    std::int64_t frames = std::min(perRead, framesLeft);
    if (corrected) {
      // A few frames more than the range needs: the overlap the drive re-reads,
      // and one for a read that lands early and loses a part of its last frame.
      const std::int64_t reachable = static_cast<std::int64_t>(readableEnd) - next + (movesBack ? overlap : 0);
      frames = std::min({perRead, framesLeft + overlap + 1, reachable});
    }
    frames = std::max<std::int64_t>(frames, 1);

    const auto asked = static_cast<std::int32_t>(frames);
    const HRESULT status =
        rom.Read(static_cast<std::int16_t>(settings.mode), asked, static_cast<std::int32_t>(next), &buffer, &info);
    ++counters.reads;
    counters.framesAsked += static_cast<std::uint64_t>(asked);
    // Asking again will not help when the call itself failed (a stop signal
    // that cut short the wait for the answer among the causes).
    if (Failed(status) && StopRequested()) Stopped();
    ThrowIfCallFailed(status, "read " + FrameText(next));
    if (status != S_OK) {
      ++counters.failedReads;
      if (settings.afterFailedRead) settings.afterFailedRead();
      // A corrected read fails only when the drive looked for the previous
      // frame in the new data and did not find it, so it did move back.
      if (corrected) movesBack = true;
      if (++failures >= attempts)
        throw RipError(ExitCode::ReadFailed, "The drive could not read " + FrameText(next) + " and the " +
                                                 std::to_string(asked - 1) + " after it (" + std::to_string(failures) +
                                                 " attempts).");
      continue;
    }
    failures = 0;

    const DataInfo d = CheckedInfo(buffer, info, asked, next);
    const bool matched = d.offset > 0;
    if (corrected && movesBack && overlap > 0 && !matched) ++counters.unjoinedReads;
    if (matched) {
      movesBack = true;
      ++counters.correctedReads;
    }
    const std::uint64_t take = std::min<std::uint64_t>(d.validLength, need - produced);
    if (take > 0) {
      sink(StreamPiece{std::move(buffer), d.offset, static_cast<std::size_t>(take)});
      buffer = Variant();
    }
    produced += take;
    // The drive moves a read back by its overlap, but not before frame 0.
    const std::int64_t readFrom =
        static_cast<std::int64_t>(next) - (matched ? std::min<std::int64_t>(overlap, next) : 0);
    next += d.validFrames;
    if (produced >= need) break;

    if (d.validFrames > 0) {
      stuck = 0;
      continue;
    }
    // No whole frame: the read landed early at the end of the readable
    // frames. Another read lands elsewhere; after enough of them, the bytes
    // after the valid ones (the start of the frame it could not complete) are
    // the rest of the stream.
    if (++stuck < attempts) continue;
    if (readFrom + asked < static_cast<std::int64_t>(readableEnd))
      throw RipError(ExitCode::ReadFailed, "The drive delivered no whole frame at " + FrameText(next) + ".");
    // No valid bytes were taken from this read, so its buffer is still here.
    const std::size_t tailFrom = static_cast<std::size_t>(d.offset) + d.validLength;
    const std::size_t tail = std::min<std::uint64_t>(d.bufferSize - tailFrom, need - produced);
    if (tail > 0) sink(StreamPiece{std::move(buffer), tailFrom, tail});
    produced += tail;
    const auto zeros = static_cast<std::size_t>(need - produced);
    counters.paddedBytes = static_cast<std::uint32_t>(zeros);
    if (zeros > 0) sink(StreamPiece{Variant::FromArray(SafeArray::CreateVector(VT_UI1, zeros)), 0, zeros});
    produced = need;
  }
  return counters;
}

}  // namespace quor::rip
