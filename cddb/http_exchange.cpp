/*
 * Builds an HTTP/1.0 request around a CDDB command, sends it over a fresh TCP connection and
 * gathers the reply until the peer closes or a limit ends it. Exchange drives the steps in order:
 * connect, send, receive. These steps share one deadline, set when the HttpExchange is
 * constructed. Taking the HTTP header off the reply is a separate step left to the caller.
 */
#include "cddb/http_exchange.h"

#include <cstring>
#include <memory>
#include <span>

namespace quor {
namespace {

// Each HttpExchange copies these limits when it is constructed, so a change reaches only exchanges
// started later.
ExchangeTimeLimits& Limits() {
  static ExchangeTimeLimits limits;
  return limits;
}

constexpr std::uint16_t kHttpPort = 80;
constexpr std::string_view kUserAgentLine = "User-Agent: quorSPTI\r\n";

bool StartsWithHttp(std::string_view reply) { return reply.substr(0, 4) == "HTTP"; }

// The text from the start of the block to its first NUL byte.
void AppendBlock(std::string& reply, const char* block) { reply.append(block, std::strlen(block)); }

// host and portSetting name the peer to connect to, while the request text names the server from
// settings; the two differ when a proxy carries the exchange.
void Exchange(const ExchangeSettings& settings, RequestRoute route, const std::string& host, std::int32_t portSetting,
              std::string_view command, std::string& reply) {
  HttpExchange exchange;
  // Returning before ReceiveReply, which empties reply, is what keeps the caller's old text when
  // the name does not resolve.
  if (exchange.Connect(host, portSetting) == platform::TcpOpenOutcome::kNameNotResolved) return;
  // Not connected: the send fails and the receive loop ends at once, leaving
  // the reply empty, as a connection that failed would.
  exchange.Send(BuildCDDBRequestText(settings, command, route));
  exchange.ReceiveReply(reply);
}

}  // namespace

// --- Request ----------------------------------------------------------------

std::string HostAndPort(std::string_view host, std::int32_t portSetting) {
  std::string text;
  // Without brackets the colons of an IPv6 address would run into the port's: ::1 on 8080 gives
  // [::1]:8080.
  if (host.find(':') != std::string_view::npos) {
    text = "[";
    text += host;
    text += ']';
  } else {
    text = host;
  }
  // The port is reduced before the comparison, so a setting of 65616 counts as 80 and is left out.
  const std::uint16_t port = PortOfSetting(portSetting);
  if (port != kHttpPort) text += ":" + std::to_string(port);
  return text;
}

std::string PercentEncodeTargetText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // A '%' passes unchanged, so escapes already in the text are not encoded twice; a space
    // becomes %20.
    if (byte <= 0x20 || byte >= 0x7F || ch == '#') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += ch;
    }
  }
  return encoded;
}

std::string RequestTarget(RequestRoute route, std::string_view host, std::int32_t portSetting, std::string_view path,
                          std::string_view query) {
  std::string target;
  if (route == RequestRoute::kViaProxy) target = "http://" + HostAndPort(host, portSetting);
  // An empty path gets the '/' too, so the target is never empty.
  if (!path.starts_with('/')) target += '/';
  target += PercentEncodeTargetText(path);
  if (!query.empty()) {
    target += '?';
    target += PercentEncodeTargetText(query);
  }
  return target;
}

std::string BuildCDDBRequestText(const ExchangeSettings& settings, std::string_view command, RequestRoute route) {
  const std::string host = "Host: " + HostAndPort(settings.m_ServerHost, settings.m_ServerPort) + "\r\n";
  std::string text;
  if (settings.m_UsePost) {
    text = "POST " + RequestTarget(route, settings.m_ServerHost, settings.m_ServerPort, settings.m_CgiPath);
    text += " HTTP/1.0\r\n";
    text += host;
    text += "Content-Type: application/x-www-form-urlencoded\r\n";
    text += kUserAgentLine;
    text += "Content-Length: ";
    text += std::to_string(command.size() + 2);  // the command and its closing CR LF
    text += "\r\n\r\n";
    text += command;
    text += "\r\n";
  } else {
    // In a GET the command travels as the query and is percent-encoded on the way; the POST body
    // above carries it unchanged.
    text = "GET " + RequestTarget(route, settings.m_ServerHost, settings.m_ServerPort, settings.m_CgiPath, command);
    text += " HTTP/1.0\r\n";
    text += host;
    text += kUserAgentLine;
    text += "\r\n";
  }
  return text;
}

// --- Reply ------------------------------------------------------------------

std::optional<std::int32_t> ParseHTTPStatusLine(std::string_view reply) {
  const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (!reply.starts_with("HTTP/")) return std::nullopt;
  std::size_t at = 5;
  // The lambda moves the shared position, so after a successful call it stands on the first
  // character past the figures.
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < reply.size() && isDigit(reply[at])) ++at;
    return at > from;
  };
  if (!digits() || at >= reply.size() || reply[at] != '.') return std::nullopt;
  ++at;
  if (!digits() || at >= reply.size() || reply[at] != ' ') return std::nullopt;
  ++at;
  // This check lets the loop below read three characters without testing for the end.
  if (reply.size() < at + 3) return std::nullopt;
  std::int32_t status = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (!isDigit(reply[i])) return std::nullopt;
    status = status * 10 + (reply[i] - '0');
  }
  at += 3;
  // A fourth figure fails here: "HTTP/1.0 2000" is no status line, while "HTTP/1.0 200" with
  // nothing after it is one.
  if (at < reply.size() && reply[at] != ' ' && reply[at] != '\r' && reply[at] != '\n') return std::nullopt;
  return status;
}

void StripHTTPHeader(std::string& reply) {
  if (!StartsWithHttp(reply)) return;
  if (!ParseHTTPStatusLine(reply)) {
    reply.clear();
    return;
  }
  const std::size_t blank = reply.find("\r\n\r\n");
  if (blank == std::string::npos || blank + 4 >= reply.size()) return;
  reply.erase(0, blank + 4);
}

std::int32_t GetHTTPStatusCode(std::string_view reply) { return ParseHTTPStatusLine(reply).value_or(0); }

// --- Exchange ---------------------------------------------------------------

const ExchangeTimeLimits& CurrentExchangeTimeLimits() { return Limits(); }

void SetExchangeTimeLimitsForTesting(const ExchangeTimeLimits& limits) { Limits() = limits; }

// deadline_ is computed from start_, so start_ must stay declared before it in the class.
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
    // Short reads collect until the fill reaches 1920, which takes 15 full reads of 128; the
    // buffer is then used again from its start.
    if (fill >= kFlushLevel) {
      buffer[fill] = '\0';
      AppendBlock(reply, buffer.get());
      fill = 0;
      // The size is tested only after a flush, so the reply can pass the limit by less than one
      // buffer.
      if (reply.size() >= kReplySizeLimit) break;
    }
    if (count == 0) break;
  }
  // After a stop at the size limit the fill is 0 and this appends nothing; otherwise it adds what
  // was left below the flush level.
  buffer[fill] = '\0';
  AppendBlock(reply, buffer.get());
}

void SendCDDBRequest(const ExchangeSettings& settings, std::string_view command, std::string& reply) {
  Exchange(settings, RequestRoute::kDirect, settings.m_ServerHost, settings.m_ServerPort, command, reply);
}

void SendCDDBRequestViaProxy(const ExchangeSettings& settings, std::string_view command, std::string& reply) {
  Exchange(settings, RequestRoute::kViaProxy, settings.m_ProxyHost, settings.m_ProxyPort, command, reply);
}

}  // namespace quor
