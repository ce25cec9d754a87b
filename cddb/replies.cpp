/*
 * Turns reply texts whose HTTP header is already gone into query matches or a disc entry. Both
 * paths cut the text into lines and accept a list only when its "." line is found, so a truncated
 * one yields nothing. A query goes on to parse its match lines and converts names to automation
 * strings; a read first yields the raw entry text, which is parsed separately into plain strings.
 * Values spread over repeated keys are joined first and unescaped afterwards.
 */
#include "cddb/replies.h"

#include <algorithm>
#include <charconv>

#include "cddb/protocol_text.h"

namespace quor {
namespace {

constexpr std::size_t kMaxCategorySpace = 11;  // position of the space after the category
constexpr std::size_t kMaxDiscIdSpace = 8;
constexpr std::size_t kStatusLength = 3;
constexpr std::size_t kExactMatchTextStart = 4;  // after "200 "
// Also bounds memory: the track vectors grow to the highest index seen, so without this limit a
// key such as TTITLE4000000000 would ask for billions of elements.
constexpr std::size_t kMaxTrackIndex = 99;
constexpr std::string_view kTerminator = ".";

// The text before the first `separator` at or below `maxPosition`, and the
// rest after it.
bool SplitAt(std::string_view& rest, char separator, std::size_t maxPosition, std::string_view& before) {
  // The position of the separator equals the length of the word before it, so a maximum of 11
  // admits 11 characters. On failure both outputs stay as they were.
  const std::size_t at = rest.find(separator);
  if (at == std::string_view::npos || at > maxPosition) return false;
  before = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

std::string WithoutLineEnd(std::string_view line) {
  std::string bare(line);
  TrimLineEnd(bare);
  return bare;
}

// The lines of a text up to its "." line, CR LF removed; nothing when the
// text ends before that line (a last fragment without CR LF is no line).
std::optional<std::vector<std::string>> LinesToTerminator(std::string text) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = ReadReplyLine(text)) {
    std::string bare = WithoutLineEnd(*line);
    if (bare == kTerminator) return lines;
    lines.push_back(std::move(bare));
  }
  return std::nullopt;
}

// \n, \t and \\ of an entry value; any other backslash stays as it is.
std::string DecodeEscapes(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has no partner and is copied as it stands. Taking both
    // characters of a pair at once makes two backslashes followed by n decode to one backslash and
    // n, not to a line break.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    text += value[i];
  }
  return text;
}

// The track number of a key "<prefix><n>", when it is one.
std::optional<std::size_t> TrackKey(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix) || key.size() == prefix.size()) return std::nullopt;
  key.remove_prefix(prefix.size());
  std::size_t number = 0;
  // The whole rest of the key must be figures: "TTITLE1x" stops early and fails, a sign is not
  // accepted, and a number too large for the type reports an error. "TTITLE01" counts as number 1.
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return number;
}

void AppendAt(std::vector<std::string>& values, std::size_t index, std::string_view value) {
  // Indexes skipped over become empty strings: a first key for index 3 creates four elements.
  // Appending rather than assigning joins a title continued on a further line.
  if (values.size() <= index) values.resize(index + 1);
  values[index] += value;
}

}  // namespace

// --- Query reply ------------------------------------------------------------

DiscTitle SplitDiscTitle(std::string_view text) {
  // Only the first separator counts: "A / B / C" gives artist "A" and title "B / C".
  const std::size_t at = text.find(" / ");
  if (at == std::string_view::npos) return {std::string(text), std::string(text)};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 3))};
}

bool ParseQueryLine(std::string_view line, CDDB_QueryItem& item) {
  std::string_view rest = line;
  std::string_view category;
  std::string_view discId;
  if (!SplitAt(rest, ' ', kMaxCategorySpace, category)) return false;
  if (!SplitAt(rest, ' ', kMaxDiscIdSpace, discId)) return false;
  // The disc title as the entry holds it, escapes and all.
  const DiscTitle title = SplitDiscTitle(DecodeEscapes(WithoutLineEnd(rest)));

  item.m_Category = DecodeReplyText(category);
  item.m_CDDBId = DecodeReplyText(discId);
  item.m_Artist = DecodeReplyText(title.artist);
  item.m_Title = DecodeReplyText(title.title);
  return true;
}

void ReadQueryReply(std::string reply, std::vector<CDDB_QueryItem>& list) {
  list.clear();
  // A reply without CR LF gives an empty status line, which reads as status 0 and so leaves the
  // list empty.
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
  if (status != kQueryExactMatches && status != kQueryInexactMatches) return;
  const std::optional<std::vector<std::string>> lines = LinesToTerminator(std::move(reply));
  if (!lines) return;  // cut short: the matches that came may not be all of them
  // The limit counts lines read, not matches kept, so lines that fail to parse use it up too.
  const std::size_t read = std::min<std::size_t>(lines->size(), kMaxInexactMatchLines);
  for (std::size_t i = 0; i < read; ++i) {
    CDDB_QueryItem item;
    if (!ParseQueryLine((*lines)[i], item)) continue;
    item.m_ExactMatch = status == kQueryExactMatches ? kTrue : kFalse;
    list.push_back(std::move(item));
  }
}

// --- Disc entry -------------------------------------------------------------

std::optional<std::string> EntryTextFromReadReply(std::string_view reply) {
  if (!reply.starts_with(kEntryFollows)) return std::nullopt;
  const std::size_t lineEnd = reply.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd + 1 >= reply.size()) return std::nullopt;
  std::string entry(reply.substr(lineEnd + 1));
  // The check consumes its own copy; the entry is returned with its line ends and "." line still
  // in place, as ParseDiscEntry needs them.
  if (!LinesToTerminator(entry)) return std::nullopt;
  return entry;
}

std::optional<DiscEntry> ParseDiscEntry(std::string_view entry) {
  const std::optional<std::vector<std::string>> lines = LinesToTerminator(std::string(entry));
  if (!lines) return std::nullopt;

  std::string discTitle;
  DiscEntry parsed;
  for (const std::string& line : *lines) {
    if (line.starts_with('#')) continue;
    // Splitting at the first '=' leaves later ones in the value: "TTITLE0=a=b" gives "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    if (key == "DTITLE") {
      discTitle += value;
    } else if (key == "DYEAR") {
      parsed.year += value;
    } else if (key == "DGENRE") {
      parsed.genre += value;
    } else if (key == "EXTD") {
      parsed.extendedData += value;
    } else if (const auto title = TrackKey(key, "TTITLE")) {
      if (*title <= kMaxTrackIndex) AppendAt(parsed.trackTitles, *title, value);
    } else if (const auto extended = TrackKey(key, "EXTT")) {
      if (*extended <= kMaxTrackIndex) AppendAt(parsed.trackExtendedData, *extended, value);
    }
  }

  // Escapes are decoded after the joins: a "\\" may be split over two lines.
  DiscTitle title = SplitDiscTitle(DecodeEscapes(discTitle));
  // Without any DTITLE text, artist and album stay empty.
  if (!discTitle.empty()) {
    parsed.artist = std::move(title.artist);
    parsed.album = std::move(title.title);
  }
  parsed.year = DecodeEscapes(parsed.year);
  parsed.genre = DecodeEscapes(parsed.genre);
  parsed.extendedData = DecodeEscapes(parsed.extendedData);
  for (std::string& text : parsed.trackTitles) text = DecodeEscapes(text);
  for (std::string& text : parsed.trackExtendedData) text = DecodeEscapes(text);
  return parsed;
}

}  // namespace quor
