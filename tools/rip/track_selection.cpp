/*
 * Turns a typed selection such as 1,3,5-7 into the disc's own track records, and groups tracks
 * that adjoin on the disc. A list of numbers comes back sorted by start, which suits
 * ConsecutiveRuns because it compares a track only with the one before it. Blank text or "all"
 * leaves data tracks out silently, while naming a data track or one the disc lacks is an error.
 */
#include "tools/rip/track_selection.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>

#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

int Number(std::string_view text, std::string_view whole) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be one number from 1 to 99, so an empty item as in 1,,3, a plus sign, or
  // blanks around a dash are refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 || value > 99)
    throw RipError(ExitCode::Usage,
                   "'" + std::string(whole) + "' is not a list of track numbers and ranges such as 1,3,5-7.");
  return value;
}

std::string Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

}  // namespace

std::vector<Track> SelectTracks(const Disc& disc, std::string_view selection) {
  const std::string all = Trimmed(selection);
  std::vector<Track> chosen;
  if (all.empty() || all == "all") {
    for (const Track& track : disc.tracks)
      if (track.audio) chosen.push_back(track);
    if (chosen.empty()) throw RipError(ExitCode::NotAudio, "The disc holds no audio tracks.");
    return chosen;
  }

  // The set merges repeats and overlaps: 3,1-3 gives 1, 2 and 3 once each.
  std::set<int> numbers;
  std::string_view rest = selection;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string item = Trimmed(rest.substr(0, comma));
    const std::size_t dash = item.find('-');
    // For 5-7 the dash is at 1, giving 5 and 7. Without a dash, npos makes substr take the whole
    // item, which then serves as both ends.
    const int from = Number(std::string_view(item).substr(0, dash), selection);
    const int to = dash == std::string::npos ? from : Number(std::string_view(item).substr(dash + 1), selection);
    if (to < from)
      throw RipError(ExitCode::Usage, "The range '" + item + "' runs backwards.");
    for (int n = from; n <= to; ++n) numbers.insert(n);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }

  for (const int number : numbers) {
    const Track* track = disc.Find(number);
    if (track == nullptr) {
      std::string has = disc.tracks.empty() ? std::string("no tracks")
                                            : "tracks " + std::to_string(disc.tracks.front().number) + " to " +
                                                  std::to_string(disc.tracks.back().number);
      throw RipError(ExitCode::NotAudio, "The disc has no track " + std::to_string(number) + " (it has " + has + ").");
    }
    if (!track->audio)
      throw RipError(ExitCode::NotAudio,
                     "Track " + std::to_string(number) + " is a data track; only audio tracks can be ripped.");
    chosen.push_back(*track);
  }
  std::sort(chosen.begin(), chosen.end(), [](const Track& a, const Track& b) { return a.start < b.start; });
  return chosen;
}

// A track joins the current run when it starts at the frame where the last one ends. Tracks
// covering 0 to 100, 100 to 250 and 400 to 500 give two runs, the first holding two tracks.
std::vector<std::vector<Track>> ConsecutiveRuns(const std::vector<Track>& tracks) {
  std::vector<std::vector<Track>> runs;
  for (const Track& track : tracks) {
    if (runs.empty() || runs.back().back().End() != track.start) runs.emplace_back();
    runs.back().push_back(track);
  }
  return runs;
}

}  // namespace quor::rip
