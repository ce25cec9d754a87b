/*
 * Cuts the entry out of a read reply and collects its title values, taking one line at a time off
 * the front of the text.
 */
#include "cddb/disc_entry.h"

#include "cddb/reply_lines.h"

namespace quor {

std::optional<std::string> EntryTextFromReadReply(std::string_view reply) {
  if (!reply.starts_with(kEntryFollows)) return std::nullopt;
  const std::size_t lineEnd = reply.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd + 1 >= reply.size()) return std::nullopt;
  return std::string(reply.substr(lineEnd + 1));
}

std::vector<std::string> ScanTrackTitles(std::string entry) {
  std::vector<std::string> titles;
  while (!entry.starts_with('.')) {
    std::optional<std::string> line = ReadReplyLine(entry);
    if (!line) break;
    // TTITLE is matched anywhere in the line, and the value starts after the first '=', so a title
    // may itself hold '='.
    if (line->find("TTITLE") == std::string::npos) continue;
    const std::size_t equals = line->find('=');
    if (equals == std::string::npos) continue;
    std::string value = line->substr(equals + 1);
    TrimLineEnd(value);
    titles.push_back(std::move(value));
  }
  return titles;
}

}  // namespace quor
