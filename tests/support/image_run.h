#pragma once
// What a rip of a disc image should give: the image's own bytes over a range
// that may run past either end, as the drive's lead-in and lead-out read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulated/disc_image.h"

namespace quor::testing {

// The image's bytes from byte `from` on (which may lie before its start), with
// zeros where that runs outside the image.
inline std::vector<std::uint8_t> ImageRun(const emulated::DiscImage& image, std::int64_t from, std::size_t length) {
  const auto bytes = image.Bytes();
  std::vector<std::uint8_t> run(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t at = from + static_cast<std::int64_t>(i);
    if (at >= 0 && at < static_cast<std::int64_t>(bytes.size())) run[i] = bytes[static_cast<std::size_t>(at)];
  }
  return run;
}

}  // namespace quor::testing
