#include "cddb/http_exchange.h"

#include <cstring>
#include <memory>
#include <span>

#include "cddb/protocol_text.h"

namespace quor {
namespace {

ExchangeTimeLimits& Limits() {
  static ExchangeTimeLimits limits;
  return limits;
}

bool StartsWithHttp(std::string_view reply) { return reply.substr(0, 4) == "HTTP"; }

// The text from the start of the block to its first NUL byte.
void AppendBlock(std::string& reply, const char* block) { reply.append(block, std::strlen(block)); }

void Exchange(const ExchangeSettings& settings, const std::string& host, std::int32_t portSetting,
              std::string_view command, std::string& reply) {
  HttpExchange exchange;
  if (exchange.Connect(host, portSetting) == platform::TcpOpenOutcome::kNameNotResolved) return;
  // Not connected: the send fails and the receive loop ends at once, leaving
  // the reply empty, as a connection that failed would.
  exchange.Send(BuildCDDBRequestText(settings, command));
  exchange.ReceiveReply(reply);
}

}  // namespace

// --- Request ----------------------------------------------------------------

std::string RequestHeadersAndBody(std::string_view bodyText) {
  std::string text(kRequestHeaderLines);
  text += "Content-Length: ";
  text += std::to_string(bodyText.size() + 2);  // the body and its closing CR LF
  text += "\r\n\r\n";
  text += bodyText;
  text += "\r\n";
  return text;
}

std::string BuildCDDBRequestText(const ExchangeSettings& settings, std::string_view command) {
  std::string text;
  if (settings.m_UsePost) {
    text = "POST http://";
    text += settings.m_ServerHost;
    text += settings.m_CgiPath;
    text += RequestHeadersAndBody(command);
  } else {
    text = "GET ";
    text += settings.m_CgiPath;
    text += '?';
    text += command;
    text += "\r\n";
  }
  return text;
}

// --- Reply ------------------------------------------------------------------

void StripHTTPHeader(std::string& reply) {
  if (!StartsWithHttp(reply)) return;
  const std::size_t blank = reply.find("\r\n\r\n");
  if (blank == std::string::npos || blank + 4 >= reply.size()) return;
  reply.erase(0, blank + 4);
}

std::int32_t GetHTTPStatusCode(std::string_view reply) {
  if (!StartsWithHttp(reply)) return 0;
  const std::size_t space = reply.find(' ');
  const std::size_t start = space == std::string_view::npos ? 0 : space + 1;
  const std::size_t end = reply.find(' ', start);
  return ReadLeadingDecimal(reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// --- Exchange ---------------------------------------------------------------

const ExchangeTimeLimits& CurrentExchangeTimeLimits() { return Limits(); }

void SetExchangeTimeLimitsForTesting(const ExchangeTimeLimits& limits) { Limits() = limits; }

HttpExchange::HttpExchange(const ExchangeTimeLimits& limits)
    : limits_(limits), start_(platform::NetworkClock::now()), deadline_(start_ + limits.whole) {}

platform::TcpOpenOutcome HttpExchange::Connect(const std::string& host, std::int32_t portSetting) {
  platform::TcpOpenOutcome outcome = platform::TcpOpenOutcome::kNotConnected;
  connection_ = platform::TcpConnection::Open(host, PortOfSetting(portSetting), limits_.nameLookup, limits_.connect,
                                              deadline_, &outcome);
  return outcome;
}

bool HttpExchange::Send(std::string_view request) {
  return connection_.SendAll(std::span(request.data(), request.size()), limits_.silence, deadline_);
}

void HttpExchange::ReceiveReply(std::string& reply) {
  reply.clear();
  // Zero-filled, on the heap: a fill count that passed its bounds would be
  // caught where the buffer ends.
  const auto buffer = std::make_unique<char[]>(kReceiveBufferSize);
  std::size_t fill = 0;
  for (;;) {
    char* const position = buffer.get() + fill;
    std::memset(position, 0, kReceiveSize);
    const std::size_t count = connection_.Receive(std::span(position, kReceiveSize), limits_.silence, deadline_);
    fill += count;
    if (fill >= kFlushLevel) {
      buffer[fill] = '\0';
      AppendBlock(reply, buffer.get());
      fill = 0;
      if (reply.size() >= kReplySizeLimit) break;
    }
    if (count == 0) break;
  }
  buffer[fill] = '\0';
  AppendBlock(reply, buffer.get());
}

void SendCDDBRequest(const ExchangeSettings& settings, std::string_view command, std::string& reply) {
  Exchange(settings, settings.m_ServerHost, settings.m_ServerPort, command, reply);
}

void SendCDDBRequestViaProxy(const ExchangeSettings& settings, std::string_view command, std::string& reply) {
  Exchange(settings, settings.m_ProxyHost, settings.m_ProxyPort, command, reply);
}

}  // namespace quor
