#pragma once
// One CDDB exchange: one HTTP request over a new TCP connection, whose reply
// is read until the peer closes the connection. The transport knows nothing
// of CDDB: it sends the text it is given and hands back whatever arrives.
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
#include <string>
#include <string_view>

#include "cddb/exchange_settings.h"
#include "platform/tcp_connection.h"

namespace quor {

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
// m_ProxyPort; both send BuildCDDBRequestText of `command`. When the host
// cannot be resolved nothing is sent and `reply` keeps what it held;
// otherwise `reply` is the whole response as it came (status line, header,
// body), empty when the connection failed or the peer sent nothing.
void SendCDDBRequest(const ExchangeSettings& settings, std::string_view command, std::string& reply);
void SendCDDBRequestViaProxy(const ExchangeSettings& settings, std::string_view command, std::string& reply);

}  // namespace quor
