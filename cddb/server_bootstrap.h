#pragma once
// Where the CDDB client starts from when nothing is set: the server's host
// name, fetched at start-up, and the user named in the hello.
//
// The start-up fetch: a small XML document on a fixed web server names the
// server in its <url> element, as a URL whose host, port and path go into the
// settings of those names. Some failures, and a URL that could not go out
// soundly in a request, fall back to a fixed public CDDB host; others leave
// the settings as they were.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace quor {

// --- Server bootstrap -------------------------------------------------------

// Both built-in names are the public server's, so a 404 from the web server
// still ends on a server that answers. Tests point them elsewhere through the
// settings QUORSPTI_BOOTSTRAP_HOST and QUORSPTI_DEFAULT_CDDB_HOST; a setting
// that is there is used as it stands, even when empty.
inline constexpr const char* kBuiltInBootstrapHost = "gnudb.gnudb.org";
inline constexpr const char* kBuiltInDefaultCDDBHost = "gnudb.gnudb.org";

inline constexpr std::string_view kServerAddressPath = "/services/harmovex/freedb_url.xml";

std::string BootstrapHost(const platform::Settings& settings);
std::string DefaultCDDBHost(const platform::Settings& settings);

// The request, byte for byte: an HTTP/1.0 GET of the document's path, with
// the lines Host (the bootstrap host, with the port when it is not 80) and
// User-Agent, and no body.
std::string BuildServerAddressRequest(std::string_view bootstrapHost, std::int32_t portSetting);

// The CDDB server a document names: "http://" host, an optional ":" port and
// an optional path ("http://cddb.example.org:8080/~cddb/cddb.cgi").
struct ServerUrl {
  std::string host;                  // an IPv6 address without its brackets
  std::optional<std::int32_t> port;  // when the URL names one
  std::optional<std::string> path;   // when the URL has one beyond "/"
};

// The URL as a document gives it. The scheme is http in any case of letters;
// the host is letters, figures, '-', '.' and '_', or an IPv6 address in
// brackets; the port 1 to 65535 (an empty one is the scheme's own); the path
// printable ASCII without spaces. Anything else is refused (nullopt): another
// scheme, a user part, controls or line ends anywhere. Those would go out as
// they stand in the request line and the Host line of every exchange.
std::optional<ServerUrl> ParseServerUrl(std::string_view url);

// The text between the first "<url>" and the first "</url>" of the document,
// without the blanks and line ends around it; nullopt when a tag is missing
// or the end tag comes first.
std::optional<std::string_view> UrlElementText(std::string_view document);

// Where the CDDB exchanges go, as the manager's settings hold it.
struct CDDBServerSettings {
  std::string& host;     // m_ServerHost
  std::int32_t& port;    // m_ServerPort, also the port of the fetch itself
  std::string& cgiPath;  // m_CgiPath
};

// Runs the fetch over one connection to BootstrapHost(settings) on the low 16
// bits of `server.port`, and changes the server settings by its outcome:
//   name not resolved                         unchanged
//   connection or send failed                 host = DefaultCDDBHost(settings)
//   no reply (closed, error or time limit)    host = DefaultCDDBHost(settings)
//   200 and a URL in the document             its host; its port and path
//                                             when it names them
//   200 and a URL that ParseServerUrl refuses host = DefaultCDDBHost(settings)
//   200 without a URL (no tags, nothing       unchanged
//   between them, or "http://" alone)
//   302                                       unchanged (not followed)
//   any other status, or no HTTP status line  host = DefaultCDDBHost(settings)
void RetrieveCDDBServerAddress(const platform::Settings& settings, const CDDBServerSettings& server);

// --- Default user e-mail ----------------------------------------------------
//
// The first word of the CDDB hello when the client names no user: an
// identifier in e-mail form built from who and where the server runs.

// "user@host": the login name of the process's user and the machine's host
// name, each reduced to letters, figures, '.', '-' and '_' so that the hello
// stays one form field; "user" and "localhost" stand in for a name that is
// missing. The public server asks every user to send their own address,
// which a client sets with option 4.
std::string DefaultUserEmail();

}  // namespace quor
