#pragma once
// What an HTTP exchange reads of the manager's CDDB settings, taken when the
// exchange starts: a change made afterwards reaches only later exchanges.
#include <cstdint>
#include <string>

namespace quor {

struct ExchangeSettings {
  std::string m_ServerHost;  // looked up by the direct exchange; named in the POST line of both
  std::int32_t m_ServerPort = 80;  // low 16 bits
  std::string m_ProxyHost;
  std::int32_t m_ProxyPort = 0;  // low 16 bits
  std::string m_CgiPath;
  bool m_UsePost = true;  // POST, else the one GET line
};

// The TCP port of a port setting: its low 16 bits, so 65536 + 80 reaches 80.
constexpr std::uint16_t PortOfSetting(std::int32_t setting) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(setting) & 0xFFFFu);
}

}  // namespace quor
