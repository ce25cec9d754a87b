/*
 * Turns the text of a CDDB entry into DiscNames and moves DiscNames into and out of the drive's
 * name cache. ParseDiscEntry gathers raw title text line by line, then splits and trims it once
 * the entry has ended. Titles count from 0 in the vector but from 1 in Title and in the drive's
 * calls, so StoreNames and ReadCachedNames shift by one.
 */
#include "tools/rip/disc_names.h"

#include <map>

namespace quor::rip {
namespace {

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// One pass from left to right, so a doubled backslash followed by n gives a backslash and an n,
// not a line break. A lone backslash at the end is kept.
std::string Unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

bool DiscNames::Empty() const {
  if (!artist.empty() || !album.empty()) return false;
  for (const std::string& title : titles)
    if (!title.empty()) return false;
  return true;
}

std::string DiscNames::Title(std::size_t position) const {
  if (position == 0 || position > titles.size()) return {};
  return titles[position - 1];
}

DiscNames ParseDiscEntry(std::string_view entry) {
  std::string discTitle;
  std::map<std::size_t, std::string> titles;
  while (!entry.empty()) {
    const std::size_t end = entry.find('\n');
    const std::string_view line = TrimLineEnd(entry.substr(0, end));
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    if (line == ".") break;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string value = Unescaped(line.substr(equals + 1));
    if (key == "DTITLE") {
      // Pieces are joined untrimmed, since a blank where the value was split belongs to the name.
      discTitle += value;
    } else if (key.starts_with("TTITLE") && key.size() > 6) {
      std::size_t number = 0;
      bool digits = true;
      for (const char c : key.substr(6)) {
        // The bound stops a long run of digits before the multiplication below can overflow.
        if (c < '0' || c > '9' || number > 1000) {
          digits = false;
          break;
        }
        number = number * 10 + static_cast<std::size_t>(c - '0');
      }
      if (digits && number < 99) titles[number] += value;
    }
  }

  DiscNames names;
  // The first " / " divides: "A / B / C" gives artist "A" and album "B / C".
  if (const std::size_t slash = discTitle.find(" / "); slash != std::string::npos) {
    names.artist = Trimmed(std::string_view(discTitle).substr(0, slash));
    names.album = Trimmed(std::string_view(discTitle).substr(slash + 3));
  } else {
    names.artist = names.album = Trimmed(discTitle);
  }
  if (!titles.empty()) {
    // Sized by the highest number seen, so numbers left out become empty titles: TTITLE0 and
    // TTITLE2 alone give three titles, the second empty.
    names.titles.resize(titles.rbegin()->first + 1);
    for (const auto& [number, title] : titles) names.titles[number] = Trimmed(title);
  }
  return names;
}

DiscNames ReadCachedNames(ICD_Rom& rom, std::size_t trackCount) {
  DiscNames names;
  VARIANT_BOOL cached = kFalse;
  if (rom.AreCDDBResultsCached(&cached) != S_OK || !FromVariantBool(cached)) return names;
  BString text;
  if (rom.GetArtistName(&text) == S_OK) names.artist = text.ToUtf8();
  text = BString();
  if (rom.GetAlbumName(&text) == S_OK) names.album = text.ToUtf8();
  for (std::size_t i = 1; i <= trackCount; ++i) {
    BString title;
    // Stopping at the first refusal, not skipping it, keeps titles[i - 1] the title of track i.
    if (rom.GetTrackNameForIndex(static_cast<std::int32_t>(i), &title) != S_OK) break;
    names.titles.push_back(title.ToUtf8());
  }
  return names;
}

void StoreNames(ICD_Rom& rom, std::uint32_t discId, const DiscNames& names) {
  // Cleared first because the loop below writes just the titles it has, which may be fewer than
  // the cache held before.
  rom.ClearTrackNameCache();
  rom.SetCachedDiskID(discId);
  rom.SetArtistName(BString::FromUtf8(names.artist));
  rom.SetAlbumName(BString::FromUtf8(names.album));
  for (std::size_t i = 0; i < names.titles.size(); ++i)
    rom.SetTrackNameForIndex(static_cast<std::int32_t>(i + 1), BString::FromUtf8(names.titles[i]));
}

}  // namespace quor::rip
