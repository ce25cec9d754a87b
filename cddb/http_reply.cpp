/*
 * Drops the HTTP header from a reply and reads its status code by looking for fixed marks, without
 * checking the status line's form.
 */
#include "cddb/http_reply.h"

#include "cddb/decimal_text.h"

namespace quor {
namespace {

bool StartsWithHttp(std::string_view reply) { return reply.substr(0, 4) == "HTTP"; }

}  // namespace

void StripHTTPHeader(std::string& reply) {
  if (!StartsWithHttp(reply)) return;
  const std::size_t blank = reply.find("\r\n\r\n");
  if (blank == std::string::npos || blank + 4 >= reply.size()) return;
  reply.erase(0, blank + 4);
}

std::int32_t GetHTTPStatusCode(std::string_view reply) {
  if (!StartsWithHttp(reply)) return 0;
  // The status is the word between the first two spaces; with no space the read starts at "HTTP"
  // and gives 0.
  const std::size_t space = reply.find(' ');
  const std::size_t start = space == std::string_view::npos ? 0 : space + 1;
  const std::size_t end = reply.find(' ', start);
  return ReadLeadingDecimal(reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace quor
