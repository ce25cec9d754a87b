#pragma once
// The names of a disc (artist, album, track titles) as the drive keeps them in
// its name cache, and as a CDDB disc entry gives them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cd_rom_interface.h"

namespace quor::rip {

struct DiscNames {
  std::string artist;
  std::string album;
  std::vector<std::string> titles;  // titles[0] is the first track's

  bool Empty() const;
  // The title of the `position`-th track (from 1), or empty.
  std::string Title(std::size_t position) const;
};

// The names a CDDB disc entry holds: DTITLE "artist / album" (the whole text
// for both when there is no " / "), TTITLEn for track n + 1. A key given on
// several lines is one value, its pieces joined; the escapes \n, \t and a
// doubled backslash are decoded. Comment lines and other keys are skipped;
// the entry ends at a line holding only ".".
DiscNames ParseDiscEntry(std::string_view entry);

// The names in the drive's cache; empty when the cache holds none. Titles are
// read for `trackCount` tracks.
DiscNames ReadCachedNames(ICD_Rom& rom, std::size_t trackCount);

// Stores `names` in the drive's cache for the disc `discId`, as the manager
// does for a single match: disc ID, artist, album, then the titles in order.
void StoreNames(ICD_Rom& rom, std::uint32_t discId, const DiscNames& names);

}  // namespace quor::rip
