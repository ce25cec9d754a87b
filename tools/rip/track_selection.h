#pragma once
// Which tracks a rip takes: "all" (every audio track), or numbers and ranges
// such as "1,3,5-7".
#include <string_view>
#include <vector>

#include "tools/rip/disc.h"

namespace quor::rip {

// The chosen tracks in disc order, each once. Throws RipError: Usage for
// text that is not a list of numbers and ranges; NotAudio for a track the
// disc lacks or a data track asked for by number, and when "all" finds no
// audio track.
std::vector<Track> SelectTracks(const Disc& disc, std::string_view selection);

// The chosen tracks in runs that follow each other on the disc without a
// gap: each run is read as one stream.
std::vector<std::vector<Track>> ConsecutiveRuns(const std::vector<Track>& tracks);

}  // namespace quor::rip
