#pragma once
// Finding the frames already delivered inside newly read data, on memory
// alone. The reference is looked for at every byte position; where the audio
// repeats itself (digital silence, a steady tone) it matches at many, and the
// one that counts is the one nearest to where it lies when the drive
// delivered exactly what was asked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quor {

class CData_Buffer;

enum class OverlapMatch {
  NothingToMatch,  // the overlap buffer holds no bytes
  Matched,
  NotFound,
};

// The start position i in [0, positions) with data[i, i + reference size)
// equal to `reference` that lies nearest to `expected`; on a tie the lower.
// Positions whose bytes would run past `data` are not tried. The expected
// position is tried first, then the search moves outward from it, skipping
// through data that cannot hold the reference; data that defeats the skips
// goes to the C library's linear-time memmem, so no input costs more than a
// few passes over the data.
std::optional<std::size_t> FindNearestMatch(std::span<const std::uint8_t> data,
                                            std::span<const std::uint8_t> reference, std::size_t positions,
                                            std::size_t expected);

// Looks for the overlap buffer's valid bytes (jitterFrames × 2352 of them) in
// the buffer's data area, below the position where they would end exactly at
// the end of the valid data. On a match the buffer's valid data starts right
// after the matched bytes and its start frame follows the overlap buffer's
// frames. Matched or not, the valid data is cut to whole frames.
OverlapMatch MatchOverlap(CData_Buffer& buffer, const CData_Buffer& overlap, std::int32_t jitterFrames);

}  // namespace quor
