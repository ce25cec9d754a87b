#pragma once
// Where the CDDB client starts from when nothing is set: the server's host
// name, fetched at start-up, and the user named in the hello.
//
// The start-up fetch: a small XML document on a fixed web server names the
// server in its <url> element. Some failures fall back to a fixed public CDDB
// host; others leave the host as it was.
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

// The request, byte for byte: an HTTP/1.0 GET of the document's absolute URL
// with the same header lines as a CDDB POST, and an empty body text (so the
// Content-Length is 2, for the CR LF that stands for it).
std::string BuildServerAddressRequest(std::string_view bootstrapHost);

// The host between the first "<url>" and the first "</url>" of the document,
// less the seven characters that follow the start tag (taken to be
// "http://", never compared). Nothing when a tag is missing or no character is
// left between them. No port or path is split off, nothing is trimmed.
std::optional<std::string> ExtractServerHost(std::string_view document);

// Runs the fetch over one connection to BootstrapHost(settings) on the low 16
// bits of `serverPort`, and changes `serverHost` by its outcome:
//   name not resolved                         unchanged
//   connection or send failed                 DefaultCDDBHost(settings)
//   no reply (closed, error or time limit)    DefaultCDDBHost(settings)
//   200 and a host between the tags           that host
//   200 without one                           unchanged
//   302                                       unchanged (not followed)
//   any other status, or no HTTP status line  DefaultCDDBHost(settings)
void RetrieveCDDBServerAddress(const platform::Settings& settings, std::int32_t serverPort, std::string& serverHost);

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
