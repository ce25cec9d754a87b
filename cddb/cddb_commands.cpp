#include "cddb/cddb_commands.h"

#include <array>
#include <charconv>
#include <span>

#include "cddb/plus_encode.h"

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

}  // namespace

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

}  // namespace quor
