/*
 * Builds the CDDB command bodies and takes replies apart, working only on strings in memory. On
 * the way out, two settings become the four hello words, each text value is percent-encoded on its
 * own, and the pieces are joined with literal '+' signs. On the way in, a caller takes lines off a
 * reply one by one, reads the status number and turns names into automation strings. The functions
 * share no state; each line read shortens the caller's buffer.
 */
#include "cddb/protocol_text.h"

#include <array>
#include <charconv>
#include <limits>

#include "automation/string_conversion.h"

namespace quor {
namespace {

// The eight lowercase hexadecimal figures of a disc ID, zero-filled.
std::string HexDiscId(std::uint32_t discId) {
  std::string text(8, '0');
  std::array<char, 8> figures{};
  // to_chars writes no leading zeros, so the figures are laid over the right end of eight '0's:
  // 0x1A2B gives four figures, which replace positions 4 to 7 and make "00001a2b". Eight figures
  // hold any 32-bit value, so the conversion cannot run out of room.
  const auto end = std::to_chars(figures.data(), figures.data() + figures.size(), discId, 16).ptr;
  const auto length = static_cast<std::size_t>(end - figures.data());
  text.replace(8 - length, length, figures.data(), length);
  return text;
}

// Numbers are written with %d: a value beyond the signed range (only a
// garbled table gives one) comes out negative, as it always has.
std::string Decimal(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

// The '+' signs between the words are added raw, after encoding; a '+' inside a value has become
// %2B by then, so the hello still splits into four words.
void AppendHello(std::string& text, const HelloWords& hello) {
  text += "&hello=";
  text += PercentEncode(hello.user);
  text += '+';
  text += PercentEncode(hello.host);
  text += '+';
  text += PercentEncode(hello.client);
  text += '+';
  text += PercentEncode(hello.version);
  text += "&proto=";
  text += std::to_string(kProtocolLevel);
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string SpacesAsUnderscores(std::string_view text) {
  std::string word(text);
  for (char& ch : word) {
    if (ch == ' ' || ch == '\t') ch = '_';
  }
  return word;
}

void PlusEncode(char& ch) {
  if (ch == '@' || ch == ' ') ch = '+';
}

}  // namespace

// --- Commands ---------------------------------------------------------------

std::optional<HelloWords> HelloFrom(std::string_view userEmail, std::string_view clientName) {
  const std::string_view email = TrimBlanks(userEmail);
  const std::string_view client = TrimBlanks(clientName);
  if (email.empty() || client.empty()) return std::nullopt;

  HelloWords hello;
  // Splitting at the last '@' turns "a@b@host" into user "a@b" and host "host"; the '@' left in
  // the user goes out as %40.
  const std::size_t at = email.rfind('@');
  if (at == std::string_view::npos) {
    hello.user = SpacesAsUnderscores(email);
    hello.host = "localhost";
  } else {
    const std::string_view user = TrimBlanks(email.substr(0, at));
    const std::string_view host = TrimBlanks(email.substr(at + 1));
    if (user.empty() || host.empty()) return std::nullopt;
    hello.user = SpacesAsUnderscores(user);
    hello.host = SpacesAsUnderscores(host);
  }

  // The client text is already trimmed, so a blank found here has text on both sides and neither
  // name nor version can be empty. With two blanks in "My App  1.0" before the version, the split
  // is at the second and trimming drops the first, giving "My_App" and "1.0".
  const std::size_t space = client.find_last_of(" \t");
  if (space == std::string_view::npos) {
    hello.client = std::string(client);
    hello.version = "unknown";
  } else {
    hello.client = SpacesAsUnderscores(TrimBlanks(client.substr(0, space)));
    hello.version = std::string(client.substr(space + 1));
  }
  return hello;
}

std::string PercentEncode(std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(word.size());
  for (const char ch : word) {
    // As a plain char, a byte above 7Fh may be negative and would index outside kHex; as unsigned,
    // E9h gives figures 14 and 9, so "%E9".
    const auto byte = static_cast<unsigned char>(ch);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == '~';
    if (unreserved) {
      text += ch;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

std::string BuildQueryCommand(const DiscIdInfo& info, const HelloWords& hello) {
  std::string text = "cmd=cddb+query+";
  text += HexDiscId(info.m_DiscId);
  text += '+';
  text += Decimal(info.m_NumTracks);
  for (const std::uint32_t offset : info.m_FrameOffsets) {
    text += '+';
    text += Decimal(offset);
  }
  text += '+';
  text += Decimal(info.m_DiscLengthSeconds);
  AppendHello(text, hello);
  return text;
}

std::string BuildReadCommand(std::string_view category, std::string_view discId, const HelloWords& hello) {
  std::string text = "cmd=cddb+read+";
  text += PercentEncode(category);
  text += '+';
  text += PercentEncode(discId);
  AppendHello(text, hello);
  return text;
}

// --- The '+' form ------------------------------------------------------------

void PlusEncodeString(std::string& text) {
  for (char& ch : text) PlusEncode(ch);
}

void PlusEncodeTail(std::span<char> text) {
  if (text.empty() || text[0] == '\0') return;
  for (char& ch : text.subspan(1)) {
    if (ch == '\0') break;
    PlusEncode(ch);
  }
}

// --- Control characters -----------------------------------------------------

bool HoldsControlCharacter(std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// --- Decimal text -----------------------------------------------------------

std::int32_t ReadLeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto isSpace = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The limit is 2147483648, one above the largest positive result, because the negative range
  // reaches that far. Capping after each figure keeps the 64-bit value from overflowing however
  // long the number is. "-2147483648" comes out exact, while "2147483648" gives 2147483647.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value == kLimit ? kLimit - 1 : value);
}

// --- Reply lines ------------------------------------------------------------

std::optional<std::string> ReadReplyLine(std::string& reply) {
  const std::size_t end = reply.find("\r\n");
  if (end == std::string::npos) {
    // Emptying the buffer drops the incomplete fragment, so no later call can take it for the
    // start of a line.
    reply.clear();
    return std::nullopt;
  }
  std::string line = reply.substr(0, end + 2);
  reply.erase(0, end + 2);
  return line;
}

void TrimLineEnd(std::string& line) {
  if (line.ends_with("\r\n")) line.resize(line.size() - 2);
}

// --- Reply text -------------------------------------------------------------

BString DecodeReplyText(std::string_view text) {
  return IsValidUtf8(text) ? BString::FromUtf8(text) : ConvertToWide(text);
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    // Sequence length, the lead byte's bits, and the least value the length may carry.
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The top bits of the lead byte give the sequence length. A continuation byte (80h to BFh) or
    // a lead of F8h and above matches no case and fails.
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC gives 2, then 82h, then 20ACh.
      value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // C0 80 would carry 0, below the 80h a two-byte form must reach, so it fails here.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace quor
