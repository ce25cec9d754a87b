#pragma once
// The HTTP side of a CDDB exchange: the settings an exchange starts from, the
// request text it sends, the connection that carries it, and the reading of
// the reply that comes back.
//
// One exchange is one HTTP request over a new TCP connection, whose reply is
// read until the peer closes the connection. The transport knows nothing of
// CDDB: it sends the text it is given and hands back whatever arrives.
//
// Every exchange runs on the host's only apartment thread, so it is bounded in
// time. A peer that accepts and then neither sends nor closes, a name service
// that does not answer, a peer that keeps trickling bytes: each ends the
// exchange within kExchangeTimeLimit, and the reply then is what arrived so
// far. The limits:
//
//   kNameLookupTimeLimit  the name lookup of the host
//   kConnectTimeLimit     connecting, over every address the lookup gave
//   kSilenceTimeLimit     the longest wait for the next bytes, sending or receiving
//   kExchangeTimeLimit    the whole exchange, lookup included; every wait above
//                         is cut short to what is left of it
//
// A reply is also cut at kReplySizeLimit, far beyond any CDDB reply, so that a
// peer sending without end cannot exhaust the server's memory either.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp_connection.h"

namespace quor {

// --- Settings ---------------------------------------------------------------
//
// What an exchange reads of the manager's CDDB settings, taken when the
// exchange starts: a change made afterwards reaches only later exchanges.

struct ExchangeSettings {
  std::string m_ServerHost;        // looked up by the direct exchange; named in the POST line of both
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

// --- Request ----------------------------------------------------------------
//
// The request texts of the CDDB exchanges, byte for byte, in the forms HTTP
// servers and proxies of today accept: HTTP/1.0 with a Host line; straight to
// the server the target is the path alone (origin form), through a proxy it
// is the absolute URL with the server's port (absolute form).

enum class RequestRoute { kDirect, kViaProxy };

// "host" on port 80, the scheme's own, else "host:port"; a host that holds a
// ':' (an IPv6 address) is written in brackets. What the Host line and an
// absolute target name.
std::string HostAndPort(std::string_view host, std::int32_t portSetting);

// `text` with every byte a request line cannot carry as it stands (controls,
// space, '#', DEL and every byte above it) written as %XX: a target stays one
// word whatever the path or command holds.
std::string PercentEncodeTargetText(std::string_view text);

// The target of a request for `path` (a '/' put in front when it lacks one)
// with `query` after a '?' when there is one: the path alone directly, the
// absolute URL of `host` on `portSetting` through a proxy.
std::string RequestTarget(RequestRoute route, std::string_view host, std::int32_t portSetting, std::string_view path,
                          std::string_view query = {});

// With m_UsePost: "POST" target "HTTP/1.0", the lines Host, Content-Type and
// User-Agent, a Content-Length that counts the command and the CR LF after
// it, the blank line, the command and that CR LF.
// Without: "GET" target-with-the-command "HTTP/1.0", the lines Host and
// User-Agent, the blank line.
// The target names m_ServerHost on m_ServerPort in both routes.
std::string BuildCDDBRequestText(const ExchangeSettings& settings, std::string_view command, RequestRoute route);

// --- Reply ------------------------------------------------------------------

// The status of a reply's HTTP status line, "HTTP/" digits "." digits, one
// space and three figures, then a space, the line end or the end of the
// text; nullopt when the reply does not start with such a line.
std::optional<std::int32_t> ParseHTTPStatusLine(std::string_view reply);

// Keeps only the body of an HTTP reply: the text after the first blank line.
// A text that does not start with "HTTP" (exactly so) is taken to be a body
// already and left alone; so is a reply without a blank line, or with nothing
// after it. A reply that starts with "HTTP" but not with a status line is no
// reply of a CDDB server and becomes empty.
void StripHTTPHeader(std::string& reply);

// The status of the status line (ParseHTTPStatusLine); 0 when there is none.
std::int32_t GetHTTPStatusCode(std::string_view reply);

// --- Exchange ---------------------------------------------------------------

inline constexpr std::chrono::milliseconds kNameLookupTimeLimit{10'000};
inline constexpr std::chrono::milliseconds kConnectTimeLimit{10'000};
inline constexpr std::chrono::milliseconds kSilenceTimeLimit{20'000};
inline constexpr std::chrono::milliseconds kExchangeTimeLimit{60'000};
inline constexpr std::size_t kReplySizeLimit = std::size_t{1} << 20;

// The receive loop's buffer: 2048 bytes, filled by reads of at most 128 bytes
// and appended to the reply once it holds 1920 or more. 1919 + 128 = 2047, so
// the NUL written after the fill always fits.
inline constexpr std::size_t kReceiveBufferSize = 2048;
inline constexpr std::size_t kReceiveSize = 128;
inline constexpr std::size_t kFlushLevel = 1920;

struct ExchangeTimeLimits {
  std::chrono::milliseconds nameLookup = kNameLookupTimeLimit;
  std::chrono::milliseconds connect = kConnectTimeLimit;
  std::chrono::milliseconds silence = kSilenceTimeLimit;
  std::chrono::milliseconds whole = kExchangeTimeLimit;
};

// The limits every exchange starts with: the constants above, unless a test
// has put shorter ones in place (so that a silent peer does not hold it for a
// minute).
const ExchangeTimeLimits& CurrentExchangeTimeLimits();
void SetExchangeTimeLimitsForTesting(const ExchangeTimeLimits& limits);

// One exchange's connection and clock; the limits run from its construction.
class HttpExchange {
 public:
  explicit HttpExchange(const ExchangeTimeLimits& limits = CurrentExchangeTimeLimits());

  platform::TcpOpenOutcome Connect(const std::string& host, std::int32_t portSetting);
  // The whole request, however many pieces the socket takes it in. False when
  // not connected, when the peer has gone, or when the limits ran out.
  bool Send(std::string_view request);
  // The receive loop: `reply` is emptied, then gets every block as a
  // NUL-terminated text (a NUL byte in the response drops the rest of its
  // block), until the peer closes, an error, a time limit or the size limit.
  void ReceiveReply(std::string& reply);

 private:
  ExchangeTimeLimits limits_;
  platform::NetworkClock::time_point start_;
  platform::NetworkClock::time_point deadline_;
  platform::TcpConnection connection_;
};

// The exchange with m_ServerHost on m_ServerPort, and with m_ProxyHost on
// m_ProxyPort; each sends BuildCDDBRequestText of `command` in its route. When the host
// cannot be resolved nothing is sent and `reply` keeps what it held;
// otherwise `reply` is the whole response as it came (status line, header,
// body), empty when the connection failed or the peer sent nothing.
void SendCDDBRequest(const ExchangeSettings& settings, std::string_view command, std::string& reply);
void SendCDDBRequestViaProxy(const ExchangeSettings& settings, std::string_view command, std::string& reply);

}  // namespace quor
