/*
 * Makes file and folder names out of untrusted UTF-8 text. Cleaned does the work: it decodes each
 * character, maps it through FileNameCharacter, merges blanks, strips the ends and encodes the
 * result again up to a byte limit. The public functions differ in what they do when nothing is
 * left. Mapping happens on decoded characters, so a separator cannot slip through in an unusual
 * encoding.
 */
#include "tools/rip/file_names.h"

#include <cstdint>
#include <cstdio>

namespace quor::rip {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

// Decodes one UTF-8 character at `at`, moving past it; invalid bytes give
// U+FFFD and move one byte on.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++at;
    return kReplacement;
  }
  if (at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  // A bad continuation byte costs one byte, not the whole sequence, so the text after it survives:
  // E2 41 42 gives U+FFFD, "A", "B".
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if ((byte & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  // Indexed by sequence length: the smallest value that needs that many bytes. C0 AF would decode
  // to 0x2F, a slash, but is below 0x80 and so refused. Surrogates and values past U+10FFFF are
  // refused too.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return value;
}

// The reverse of NextCharacter: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What a character becomes in a file name: separators and the characters
// that FAT and NTFS refuse become '-' or '_', control characters a blank.
char32_t FileNameCharacter(char32_t c) {
  switch (c) {
    case U'/':
    case U'\\':
    case U'|':
      return U'-';
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
      return U'_';
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return U' ';
  return c;
}

bool IsBlank(char32_t c) { return c == U' ' || c == U'\u00A0'; }

// The name with everything unsafe taken out; may be empty.
std::string Cleaned(std::string_view name, std::size_t maxBytes) {
  // Mapping comes before the stripping of dots and blanks, so "../etc" becomes "..-etc" and then
  // "-etc".
  std::u32string characters;
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = FileNameCharacter(NextCharacter(name, at));
    // Runs of blanks become one blank.
    if (IsBlank(c) && (characters.empty() || IsBlank(characters.back()))) continue;
    characters += IsBlank(c) ? U' ' : c;
  }
  // No leading dots (hidden files, "." and ".."), no blanks or dots at the
  // end (which some file systems drop silently).
  std::size_t from = 0;
  while (from < characters.size() && (characters[from] == U'.' || characters[from] == U' ')) ++from;
  std::size_t to = characters.size();
  while (to > from && (characters[to - 1] == U'.' || characters[to - 1] == U' ')) --to;

  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    std::string piece;
    AppendUtf8(piece, characters[i]);
    // The limit counts bytes but whole characters are added, so none is cut in half. With a limit
    // of 3, "aéé" gives "aé". The cut may expose a blank or dot at the end, hence the second trim
    // below.
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

}  // namespace

std::string SafeFileName(std::string_view name, std::string_view fallback, std::size_t maxBytes) {
  std::string out = Cleaned(name, maxBytes);
  // The fallback gets the same cleaning, and "_" covers the case where that too leaves nothing.
  if (out.empty()) out = Cleaned(fallback, maxBytes);
  if (out.empty()) out = "_";
  return out;
}

std::string TrackFileName(int trackNumber, std::string_view title, std::string_view extension) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", trackNumber);
  // Calls Cleaned directly, because an empty title has its own form here. The limit covers the
  // title alone: with "07 - " and ".flac" the name reaches 210 bytes, under the 255 that many file
  // systems allow.
  const std::string safeTitle = Cleaned(title, 200);
  const std::string stem = safeTitle.empty() ? std::string("Track ") + number : std::string(number) + " - " + safeTitle;
  return stem + "." + std::string(extension);
}

std::string AlbumFolderName(std::string_view artist, std::string_view album) {
  std::string joined;
  if (!artist.empty()) joined = artist;
  if (!album.empty()) joined += (joined.empty() ? "" : " - ") + std::string(album);
  if (joined.empty()) return {};
  // Cleaned after joining, so one byte limit covers both names. The fallback serves names that are
  // given but clean away to nothing, such as an artist "...".
  return SafeFileName(joined, "Unknown disc");
}

}  // namespace quor::rip
