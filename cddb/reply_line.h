#pragma once
// The first line of what the CDDB server said to the last exchange, kept for
// the client: the published interface tells a query without matches only by
// an empty list, and the line says which of the cases it was (no reply at
// all, "202 No match", "500 Command syntax error ...", an HTTP error page).
//
// Process-wide, as the query list is; the server hands it out beside the
// published interface (quorSPTIService.Diagnostics.CDDBReplyLine).
#include <cstddef>
#include <string>
#include <string_view>

namespace quor {

// The longest line kept; a server's status line is far shorter.
inline constexpr std::size_t kReplyLineLimit = 512;

// The line that `reply` (a whole response, its HTTP header included) stands
// for: of a 2xx HTTP reply with a body, the body's first line; of any other
// HTTP reply, its status line; of a reply without an HTTP header, its first
// line. Without the line end, cut at kReplyLineLimit; empty for an empty reply.
std::string ReplyLineOf(std::string_view reply);

// Keeps ReplyLineOf(reply) as the last exchange's line.
void RecordCDDBReplyLine(std::string_view reply);
std::string LastCDDBReplyLine();

}  // namespace quor
