#include "cddb/protocol_text.h"

#include <array>
#include <charconv>
#include <limits>

namespace quor {
namespace {

// The eight lowercase hexadecimal figures of a disc ID, zero-filled.
std::string HexDiscId(std::uint32_t discId) {
  std::string text(8, '0');
  std::array<char, 8> figures{};
  const auto end = std::to_chars(figures.data(), figures.data() + figures.size(), discId, 16).ptr;
  const auto length = static_cast<std::size_t>(end - figures.data());
  text.replace(8 - length, length, figures.data(), length);
  return text;
}

// Numbers are written with %d: a value beyond the signed range (only a
// garbled table gives one) comes out negative, as it always has.
std::string Decimal(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

void AppendHello(std::string& text, std::string_view userEmail, std::string_view clientName) {
  text += "&hello=";
  text += userEmail;
  text += '+';
  text += clientName;
  text += "&proto=3";
}

void PlusEncode(char& ch) {
  if (ch == '@' || ch == ' ') ch = '+';
}

}  // namespace

// --- Commands ---------------------------------------------------------------

std::string BuildQueryCommand(const DiscIdInfo& info, std::string_view userEmail, std::string_view clientName) {
  std::string text = "cmd=cddb+query+";
  text += HexDiscId(info.m_DiscId);
  text += '+';
  text += Decimal(info.m_NumTracks);
  text += '+';
  for (const std::uint32_t offset : info.m_FrameOffsets) {
    text += Decimal(offset);
    text += '+';
  }
  const std::size_t tail = text.size();
  text += Decimal(info.m_TotalSeconds);
  AppendHello(text, userEmail, clientName);
  PlusEncodeTail(std::span(text).subspan(tail));
  return text;
}

std::string BuildReadCommand(std::string_view category, std::string_view discId, std::string_view userEmail,
                             std::string_view clientName) {
  std::string text = "cmd=cddb+read+";
  text += category;
  text += '+';
  text += discId;
  const std::size_t tail = text.size();
  AppendHello(text, userEmail, clientName);
  PlusEncodeTail(std::span(text).subspan(tail));
  return text;
}

// --- The '+' form of the hello ----------------------------------------------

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

}  // namespace quor
