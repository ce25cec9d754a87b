/*
 * Picks one telling line out of a whole response and keeps it in a process-wide record. Writer and
 * reader go through the same mutex, and the reader gets a copy, so its text stays valid after the
 * next exchange overwrites the record.
 */
#include "cddb/reply_line.h"

#include <mutex>

#include "cddb/http_exchange.h"

namespace quor {
namespace {

struct Recorded {
  std::mutex mutex;
  std::string line;
};

Recorded& Record() {
  static Recorded record;
  return record;
}

std::string_view FirstLine(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  text = text.substr(0, end);
  return text.substr(0, kReplyLineLimit);
}

}  // namespace

std::string ReplyLineOf(std::string_view reply) {
  if (const std::optional<std::int32_t> status = ParseHTTPStatusLine(reply); status && *status / 100 == 2) {
    const std::size_t blank = reply.find("\r\n\r\n");
    if (blank != std::string_view::npos && blank + 4 < reply.size())
      return std::string(FirstLine(reply.substr(blank + 4)));
  }
  return std::string(FirstLine(reply));
}

void RecordCDDBReplyLine(std::string_view reply) {
  // Worked out before the lock is taken, so the mutex covers only the move.
  std::string line = ReplyLineOf(reply);
  const std::lock_guard lock(Record().mutex);
  Record().line = std::move(line);
}

std::string LastCDDBReplyLine() {
  const std::lock_guard lock(Record().mutex);
  return Record().line;
}

}  // namespace quor
