#pragma once
// Reads a run of consecutive audio frames from a drive as one stream of bytes.
//
// In mode 1 the drive corrects jitter across consecutive reads: a read that
// starts right after the frames the previous read delivered is moved back by
// the drive's overlap frames, the last frame delivered before is looked for in
// the new data, and only the data after it comes back as valid (outDataInfo:
// valid length, buffer size, valid frames, first valid frame, offset). Each
// read therefore starts at the first valid frame plus the valid frames of the
// one before, and the valid bytes of all reads, back to back, are one
// contiguous run of the disc, however far each read landed.
//
// Every read asks for as many frames as one read command carries (255), and
// for a few more than the range needs so that the valid frames reach its end;
// no read asks for frames past `readableEnd` (the lead-out, or a data track).
#include <cstdint>
#include <functional>
#include <span>

#include "automation/cd_rom_interface.h"

namespace quor::rip {

// The largest frame count one read command carries: the CDBs hold it in a byte.
inline constexpr std::int32_t kMaxFramesPerRead = 255;

enum class ReadMode : std::int16_t {
  Plain = 0,      // one read command per read, no correction
  Corrected = 1,  // the drive's overlap and jitter correction
};

struct StreamSettings {
  ReadMode mode = ReadMode::Corrected;
  std::int32_t framesPerRead = kMaxFramesPerRead;
  // Reads in a row that may fail (or, at the end of the readable frames,
  // deliver no whole frame) before the stream gives up.
  int attempts = 8;
  // Called after every read the drive failed, before it is tried again: it
  // throws RipError when the failure has a cause that another read will not
  // mend (the disc was taken out or changed). Nothing when empty.
  std::function<void()> afterFailedRead = nullptr;
};

// What a stream has done so far.
struct StreamCounters {
  std::uint64_t reads = 0;
  std::uint64_t failedReads = 0;
  std::uint64_t framesAsked = 0;     // frames all reads asked for
  std::uint64_t correctedReads = 0;  // reads the drive moved back and matched
  // Reads the drive did not join to the one before although it had joined
  // earlier ones (another program read from the drive in between): the
  // stream may jump there.
  std::uint64_t unjoinedReads = 0;
  std::uint32_t paddedBytes = 0;  // zero bytes put at the very end (see ReadAudio)
};

// A piece of the stream, with the memory it lies in: the read's own buffer
// (handed over, not copied) or, at the very end, zeros.
struct StreamPiece {
  Variant storage;  // a byte array
  std::size_t offset = 0;
  std::size_t length = 0;
  std::span<const std::uint8_t> Bytes() const { return storage.Array().Bytes().subspan(offset, length); }
};

// Gets each piece of the stream in order; the pieces add up to exactly
// (end - first) × 2352 bytes.
using StreamSink = std::function<void(StreamPiece)>;

// Reads frames [first, end) and hands every byte to `sink`. When the last
// frames lie at `readableEnd` and the drive cannot deliver the last frame
// whole (a read that lands early ends a few bytes short of it), the bytes it
// did deliver are taken and the few missing ones are zeros. Throws RipError
// (ReadFailed) when the drive keeps failing, or hands back data that does not
// continue the stream; whatever `sink` throws passes through.
StreamCounters ReadAudio(ICD_Rom& rom, std::uint32_t first, std::uint32_t end, std::uint32_t readableEnd,
                         const StreamSettings& settings, const StreamSink& sink);

}  // namespace quor::rip
