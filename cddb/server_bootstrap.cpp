/*
 * Asks a bootstrap server over HTTP which CDDB server to use and writes the answer into the
 * caller's settings. The reply's status is checked first, then the header is removed, the URL
 * element is cut out and the URL is split into host, port and path. Some failures leave the
 * settings as they were; others replace only the host with the default. A default e-mail address
 * is built here too, from the local user and host names.
 */
#include "cddb/server_bootstrap.h"

#include <algorithm>
#include <cctype>

#include "cddb/http_exchange.h"
#include "platform/local_identity.h"

namespace quor {
namespace {

constexpr std::string_view kStartTag = "<url>";
constexpr std::string_view kEndTag = "</url>";
constexpr std::string_view kScheme = "http://";

constexpr std::int32_t kStatusOk = 200;
constexpr std::int32_t kStatusFound = 302;

bool IsXmlBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

bool IsHostNameCharacter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
         ch == '_';
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, so the characters go through
           // unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string FormSafe(std::string_view name, std::string_view standIn) {
  std::string safe;
  for (const char ch : name) {
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                      ch == '-' || ch == '_';
    if (keep) safe.push_back(ch);
  }
  return safe.empty() ? std::string(standIn) : safe;
}

}  // namespace

// --- Server bootstrap -------------------------------------------------------

std::string BootstrapHost(const platform::Settings& settings) {
  return settings.bootstrapHost.value_or(kBuiltInBootstrapHost);
}

std::string DefaultCDDBHost(const platform::Settings& settings) {
  return settings.defaultCddbHost.value_or(kBuiltInDefaultCDDBHost);
}

std::string BuildServerAddressRequest(std::string_view bootstrapHost, std::int32_t portSetting) {
  std::string text = "GET ";
  text += kServerAddressPath;
  text += " HTTP/1.0\r\nHost: ";
  text += HostAndPort(bootstrapHost, portSetting);
  text += "\r\nUser-Agent: quorSPTI\r\n\r\n";
  return text;
}

// The result is a view into the document, so the document must stay unchanged while it is used.
// Tags match only in lower case.
std::optional<std::string_view> UrlElementText(std::string_view document) {
  const std::size_t startTag = document.find(kStartTag);
  const std::size_t endTag = document.find(kEndTag);
  if (startTag == std::string_view::npos || endTag == std::string_view::npos) return std::nullopt;
  const std::size_t start = startTag + kStartTag.size();
  // An end tag ahead of the start tag would make the length below wrap around. Equal positions
  // pass: an element with nothing in it at the start of the document gives 5 and 5, an empty text.
  if (start > endTag) return std::nullopt;
  std::string_view text = document.substr(start, endTag - start);
  while (!text.empty() && IsXmlBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<ServerUrl> ParseServerUrl(std::string_view url) {
  if (url.size() < kScheme.size() || !EqualIgnoringCase(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  for (const char ch : url) {
    const auto byte = static_cast<unsigned char>(ch);
    // Covers the whole URL, path included, so no blank, CR, LF or non-ASCII byte can reach the
    // stored settings from it.
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);

  ServerUrl parsed;
  std::string_view portText;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:8080" has its closing bracket at 4, giving host "::1" and, from the rest ":8080", the
    // port text "8080".
    parsed.host = authority.substr(1, close - 1);
    if (parsed.host.empty() || parsed.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      return std::nullopt;
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (parsed.host.empty() || !std::all_of(parsed.host.begin(), parsed.host.end(), IsHostNameCharacter)) {
      return std::nullopt;
    }
    hasPort = colon != std::string_view::npos;
    if (hasPort) portText = authority.substr(colon + 1);
  }
  // A colon with nothing after it counts as no port. The five-figure limit keeps stoi within int,
  // so 99999 converts and is then refused by the range check.
  if (hasPort && !portText.empty()) {
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const int port = std::stoi(std::string(portText));
    if (port < 1 || port > 65535) return std::nullopt;
    parsed.port = port;
  }
  // A bare "/" is treated like a missing path, so the caller keeps the path it had.
  if (path.size() > 1) parsed.path = std::string(path);
  return parsed;
}

void RetrieveCDDBServerAddress(const platform::Settings& settings, const CDDBServerSettings& server) {
  HttpExchange exchange;
  const std::string host = BootstrapHost(settings);
  const platform::TcpOpenOutcome outcome = exchange.Connect(host, server.port);
  // An unresolved name leaves the settings alone, while any other connect failure or a failed send
  // puts in the default host.
  if (outcome == platform::TcpOpenOutcome::kNameNotResolved) return;
  if (outcome != platform::TcpOpenOutcome::kConnected || !exchange.Send(BuildServerAddressRequest(host, server.port))) {
    server.host = DefaultCDDBHost(settings);
    return;
  }
  std::string reply;
  exchange.ReceiveReply(reply);
  if (reply.empty()) {
    server.host = DefaultCDDBHost(settings);
    return;
  }
  // Read before StripHTTPHeader, which removes the status line this needs.
  const std::int32_t status = GetHTTPStatusCode(reply);
  if (status == kStatusFound) return;
  if (status != kStatusOk) {
    server.host = DefaultCDDBHost(settings);
    return;
  }
  StripHTTPHeader(reply);
  const std::optional<std::string_view> text = UrlElementText(reply);
  if (!text || text->empty() || EqualIgnoringCase(*text, kScheme)) return;
  std::optional<ServerUrl> url = ParseServerUrl(*text);
  if (!url) {
    server.host = DefaultCDDBHost(settings);
    return;
  }
  server.host = std::move(url->host);
  // A URL without a port or path leaves those settings at their earlier values.
  if (url->port) server.port = *url->port;
  if (url->path) server.cgiPath = std::move(*url->path);
}

// --- Default user e-mail ----------------------------------------------------

std::string DefaultUserEmail() {
  // FormSafe removes any '@', so the result holds exactly one, with a non-empty part on each side.
  return FormSafe(platform::LocalUserName(), "user") + "@" + FormSafe(platform::LocalHostName(), "localhost");
}

}  // namespace quor
