#pragma once
// File and folder names made from disc names. The names come from a CDDB
// server, so nothing in them may choose where a file goes: no separators, no
// "." or "..", no hidden names, no control characters. Characters that other
// file systems refuse (a rip may go to a memory card) are replaced as well,
// and a name is cut to what a file system takes, on a character boundary.
#include <string>
#include <string_view>

namespace quor::rip {

// One path component, never empty: `fallback` when nothing is left of `name`.
// `name` is UTF-8; invalid bytes are replaced. At most `maxBytes` bytes.
std::string SafeFileName(std::string_view name, std::string_view fallback, std::size_t maxBytes = 200);

// "07 - Title.flac", or "Track 07.flac" for a track without a title.
std::string TrackFileName(int trackNumber, std::string_view title, std::string_view extension);

// "Artist - Album", or whichever of the two is known; empty when neither is.
std::string AlbumFolderName(std::string_view artist, std::string_view album);

}  // namespace quor::rip
