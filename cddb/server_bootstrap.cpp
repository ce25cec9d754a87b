#include "cddb/server_bootstrap.h"

#include "cddb/http_exchange.h"
#include "platform/local_identity.h"

namespace quor {
namespace {

constexpr std::string_view kStartTag = "<url>";
constexpr std::string_view kEndTag = "</url>";
constexpr std::size_t kSkippedSchemeLength = 7;  // "http://"

constexpr std::int32_t kStatusOk = 200;
constexpr std::int32_t kStatusFound = 302;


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

std::string BuildServerAddressRequest(std::string_view bootstrapHost) {
  std::string text = "GET http://";
  text += bootstrapHost;
  text += kServerAddressPath;
  text += RequestHeadersAndBody("");
  return text;
}

std::optional<std::string> ExtractServerHost(std::string_view document) {
  const std::size_t startTag = document.find(kStartTag);
  const std::size_t endTag = document.find(kEndTag);
  if (startTag == std::string_view::npos || endTag == std::string_view::npos) return std::nullopt;
  const std::size_t start = startTag + kStartTag.size() + kSkippedSchemeLength;
  if (start >= endTag) return std::nullopt;
  return std::string(document.substr(start, endTag - start));
}

void RetrieveCDDBServerAddress(const platform::Settings& settings, std::int32_t serverPort, std::string& serverHost) {
  HttpExchange exchange;
  const std::string host = BootstrapHost(settings);
  const platform::TcpOpenOutcome outcome = exchange.Connect(host, serverPort);
  if (outcome == platform::TcpOpenOutcome::kNameNotResolved) return;
  if (outcome != platform::TcpOpenOutcome::kConnected || !exchange.Send(BuildServerAddressRequest(host))) {
    serverHost = DefaultCDDBHost(settings);
    return;
  }
  std::string reply;
  exchange.ReceiveReply(reply);
  if (reply.empty()) {
    serverHost = DefaultCDDBHost(settings);
    return;
  }
  const std::int32_t status = GetHTTPStatusCode(reply);
  if (status == kStatusFound) return;
  if (status != kStatusOk) {
    serverHost = DefaultCDDBHost(settings);
    return;
  }
  StripHTTPHeader(reply);
  if (auto found = ExtractServerHost(reply)) serverHost = std::move(*found);
}

// --- Default user e-mail ----------------------------------------------------

std::string DefaultUserEmail() {
  return FormSafe(platform::LocalUserName(), "user") + "@" + FormSafe(platform::LocalHostName(), "localhost");
}

}  // namespace quor
