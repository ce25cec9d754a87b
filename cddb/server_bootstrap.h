#pragma once
// The start-up fetch of the CDDB server's host name: a small XML document on
// a fixed web server names the server in its <url> element. Some failures
// fall back to a fixed public CDDB host; others leave the host as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

// Both built-in names are the public server's, so a 404 from the web server
// still ends on a server that answers. Tests point them elsewhere through the
// environment; a variable that is set is used as it stands, even when empty.
inline constexpr const char* kBuiltInBootstrapHost = "gnudb.gnudb.org";
inline constexpr const char* kBuiltInDefaultCDDBHost = "gnudb.gnudb.org";
inline constexpr const char* kBootstrapHostVariable = "QUORSPTI_BOOTSTRAP_HOST";
inline constexpr const char* kDefaultCDDBHostVariable = "QUORSPTI_DEFAULT_CDDB_HOST";

inline constexpr std::string_view kServerAddressPath = "/services/harmovex/freedb_url.xml";

std::string BootstrapHost();
std::string DefaultCDDBHost();

// The request, byte for byte: an HTTP/1.0 GET of the document's absolute URL
// with the same header lines as a CDDB POST, and an empty body text (so the
// Content-Length is 2, for the CR LF that stands for it).
std::string BuildServerAddressRequest(std::string_view bootstrapHost);

// The host between the first "<url>" and the first "</url>" of the document,
// less the seven characters that follow the start tag (taken to be
// "http://", never compared). Nothing when a tag is missing or no character is
// left between them. No port or path is split off, nothing is trimmed.
std::optional<std::string> ExtractServerHost(std::string_view document);

// Runs the fetch over one connection to BootstrapHost() on the low 16 bits of
// `serverPort`, and changes `serverHost` by its outcome:
//   name not resolved                         unchanged
//   connection or send failed                 DefaultCDDBHost()
//   no reply (closed, error or time limit)    DefaultCDDBHost()
//   200 and a host between the tags           that host
//   200 without one                           unchanged
//   302                                       unchanged (not followed)
//   any other status, or no HTTP status line  DefaultCDDBHost()
void RetrieveCDDBServerAddress(std::int32_t serverPort, std::string& serverHost);

}  // namespace quor
