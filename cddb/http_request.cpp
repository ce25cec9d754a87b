/*
 * Assembles request texts as plain strings: with POST the command travels in a body of matching
 * length, without it in the query part of a GET line.
 */
#include "cddb/http_request.h"

namespace quor {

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
    // The header lines begin with " HTTP/1.0", which completes the request line started here.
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

}  // namespace quor
