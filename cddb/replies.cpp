#include "cddb/replies.h"

#include "automation/string_conversion.h"
#include "cddb/protocol_text.h"

namespace quor {
namespace {

constexpr std::size_t kMaxCategorySpace = 11;  // position of the space after the category
constexpr std::size_t kMaxDiscIdSpace = 8;
constexpr std::size_t kMaxTitleSlash = 80;
constexpr std::size_t kStatusLength = 3;
constexpr std::size_t kExactMatchTextStart = 4;  // after "200 "

// The text before the first `separator` at or below `maxPosition`, and the
// rest after it.
bool SplitAt(std::string_view& rest, char separator, std::size_t maxPosition, std::string_view& before) {
  const std::size_t at = rest.find(separator);
  if (at == std::string_view::npos || at > maxPosition) return false;
  before = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

}  // namespace

// --- Query reply ------------------------------------------------------------

bool ParseQueryLine(std::string_view line, CDDB_QueryItem& item) {
  std::string_view rest = line;
  std::string_view category;
  std::string_view discId;
  std::string_view artist;
  if (!SplitAt(rest, ' ', kMaxCategorySpace, category)) return false;
  if (!SplitAt(rest, ' ', kMaxDiscIdSpace, discId)) return false;
  if (!SplitAt(rest, '/', kMaxTitleSlash, artist)) return false;
  if (artist.ends_with(' ')) artist.remove_suffix(1);
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  std::string title(rest);
  TrimLineEnd(title);

  item.m_Category = ConvertToWide(category);
  item.m_CDDBId = ConvertToWide(discId);
  item.m_Artist = ConvertToWide(artist);
  item.m_Title = ConvertToWide(title);
  return true;
}

void ReadQueryReply(std::string reply, std::vector<CDDB_QueryItem>& list) {
  list.clear();
  const std::string statusLine = ReadReplyLine(reply).value_or(std::string());
  const std::int32_t status = ReadLeadingDecimal(std::string_view(statusLine).substr(0, kStatusLength));

  if (status == kQueryExactMatch) {
    CDDB_QueryItem item;
    const std::string_view match =
        std::string_view(statusLine).substr(std::min(kExactMatchTextStart, statusLine.size()));
    if (ParseQueryLine(match, item)) {
      item.m_ExactMatch = kTrue;
      list.push_back(std::move(item));
    }
    return;
  }
  if (status != kQueryInexactMatches) return;
  for (int lines = 0; lines < kMaxInexactMatchLines && !reply.empty(); ++lines) {
    std::optional<std::string> line = ReadReplyLine(reply);
    if (!line) break;
    std::string bare = *line;
    TrimLineEnd(bare);
    if (bare == ".") break;
    CDDB_QueryItem item;
    if (!ParseQueryLine(*line, item)) continue;
    item.m_ExactMatch = kFalse;
    list.push_back(std::move(item));
  }
}

// --- Disc entry -------------------------------------------------------------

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
