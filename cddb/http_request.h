#pragma once
// The request texts of the CDDB exchanges, byte for byte. Both variants (to
// the server and to the proxy) send the same text.
#include <string>
#include <string_view>

#include "cddb/exchange_settings.h"

namespace quor {

// The header lines every request of the system carries after its request line.
inline constexpr std::string_view kRequestHeaderLines =
    " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nUser-Agent: quorSPTI\r\n";

// The header block from the request line's end on: the header lines, the
// Content-Length of `bodyText` plus the CR LF that follows it, the blank line,
// the body text and that CR LF.
std::string RequestHeadersAndBody(std::string_view bodyText);

// With m_UsePost: "POST http://" host and CGI path, then RequestHeadersAndBody
// of the command. The request line names the server in absolute form and
// without a port; there is no Host line.
// Without: the single line "GET " path "?" command CR LF, with no HTTP version
// and no header lines.
std::string BuildCDDBRequestText(const ExchangeSettings& settings, std::string_view command);

}  // namespace quor
