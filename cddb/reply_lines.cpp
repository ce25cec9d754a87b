/*
 * Cuts CR LF lines off the front of a buffer that shrinks with each call, so repeated calls walk a
 * reply.
 */
#include "cddb/reply_lines.h"

namespace quor {

std::optional<std::string> ReadReplyLine(std::string& reply) {
  const std::size_t end = reply.find("\r\n");
  if (end == std::string::npos) {
    reply.clear();
    return std::nullopt;
  }
  std::string line = reply.substr(0, end + 2);
  reply.erase(0, end + 2);
  return line;
}

void TrimLineEnd(std::string& line) {
  if (line.ends_with("\r\n")) line.resize(line.size() - 2);
}

}  // namespace quor
