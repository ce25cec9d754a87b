/*
 * Gets a disc's names through the CDDB manager and words the outcome for people. LookUpNames
 * starts the lookup and then takes one of three ways: a failed call goes to NothingFound, which
 * reads the reason from the server's reply line; several matches go to Chosen, which has one
 * picked and stores its names; otherwise the names are read back from the drive's cache. That
 * cache is the state they share, and the disc ID is read from it only after the manager's lookup
 * has run. Server text is escaped before it enters a message, while the names and the raw entry in
 * the result are left as they came.
 */
#include "tools/rip/cddb_lookup.h"

#include <cctype>
#include <cstdio>

namespace quor::rip {
namespace {

// What the client asks GetCDDBDiskInfo for; the whole entry comes back anyway.
constexpr std::int32_t kEntryLength = 32000;

// Always eight digits with leading zeros, so 0xc01a202 reads "0c01a202".
std::string DiscIdText(std::uint32_t discId) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", discId);
  return id;
}

std::string NoNamesFor(std::uint32_t discId, const std::string& why) {
  return "No names for disc " + DiscIdText(discId) + ": " + why;
}

// The length of the well-formed UTF-8 sequence at `at` that is no C1 control,
// 0 when there is none.
std::size_t PrintableSequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte's top bits give the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. ASCII
  // and stray continuation bytes such as 0x80 give 0.
  const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // The size check has to come before the loop, which reads up to length - 1 bytes past the lead.
  if (length == 0 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) >> 6) != 0x2) return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (lead == 0xC2 && second < 0xA0) return 0;  // U+0080 to U+009F, the C1 controls
  // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are no UTF-8.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

// The item is taken by value because the manager wants a pointer it could write through; the
// caller's list of matches stays as it was. An empty entry with S_OK is still an entry, not
// nullopt.
std::optional<std::string> EntryOf(ICD_Manager& manager, CDDB_QueryItem item) {
  BString entry;
  if (manager.GetCDDBDiskInfo(kEntryLength, &entry, &item) != S_OK) return std::nullopt;
  return entry.ToUtf8();
}

LookupResult Chosen(ICD_Manager& manager, ICD_Rom& rom, const MatchPicker& pick, bool wantEntry) {
  LookupResult result;
  rom.GetCachedDiskID(&result.discId);  // stored by AreMultipleCDDBResultsPresent for this disc
  std::int32_t count = 0;
  manager.GetNumCDDBQueryItems(&count);
  std::vector<CDDB_QueryItem> items;
  for (std::int32_t i = 0; i < count; ++i) {
    CDDB_QueryItem item;
    // A match that cannot be read is left out, so the picker's index counts within `items`, not
    // within the manager's list.
    if (manager.GetCDDBQueryItemAt(i, &item) == S_OK) items.push_back(item);
  }
  result.matches = items.size();
  // The picker is not called for an empty list, and an index past the end is treated below like no
  // choice.
  const std::optional<std::size_t> choice = items.empty() ? std::nullopt : pick(items);
  if (!choice || *choice >= items.size()) {
    result.outcome = LookupOutcome::NotChosen;
    result.message = NoNamesFor(
        result.discId, "the CDDB server offered " + std::to_string(items.size()) + " matches and none was chosen.");
    return result;
  }

  const std::optional<std::string> entry = EntryOf(manager, items[*choice]);
  if (!entry) {
    result.outcome = LookupOutcome::NoEntry;
    result.message =
        NoNamesFor(result.discId, "the CDDB server did not send the entry of match " + std::to_string(*choice + 1) +
                                      " (" + DescribeMatch(items[*choice]) + ").");
    return result;
  }
  DiscNames names = ParseDiscEntry(*entry);
  // The match's own artist and title, as the manager stores them for a
  // single match; the entry's DTITLE only when the match lacks them.
  const std::string artist = items[*choice].m_Artist.ToUtf8();
  const std::string album = items[*choice].m_Title.ToUtf8();
  if (!artist.empty()) names.artist = artist;
  if (!album.empty()) names.album = album;

  // Found promises names in the drive's cache too, and with several matches storing them is the
  // client's task. It comes after the artist and album are settled, so that cache and result
  // agree, and before `names` is moved away.
  StoreNames(rom, result.discId, names);
  result.outcome = LookupOutcome::Found;
  result.names = std::move(names);
  if (wantEntry) result.entry = *entry;
  return result;
}

// The query found nothing: the server's line says why.
LookupResult NothingFound(ICD_Rom& rom, const ReplyLineSource& serverLine) {
  LookupResult result;
  rom.GetCachedDiskID(&result.discId);
  // An empty source gives nullopt, just like a server that cannot say; both end in the default
  // case below.
  const std::optional<std::string> line = serverLine ? serverLine() : std::nullopt;
  result.outcome = OutcomeOfReplyLine(line);
  const std::string said = line ? EscapeForTerminal(*line) : std::string();
  switch (result.outcome) {
    case LookupOutcome::Unreachable:
      result.message = NoNamesFor(result.discId, "the CDDB server could not be reached (no answer came).");
      break;
    case LookupOutcome::NoMatch:
      result.message = NoNamesFor(result.discId, "the CDDB server does not know this disc (" + said + ").");
      break;
    case LookupOutcome::Refused:
      result.message = NoNamesFor(result.discId, "the CDDB server refused the query: " + said);
      break;
    case LookupOutcome::Unreadable:
      result.message = NoNamesFor(result.discId, "the CDDB server's answer is no complete list of matches: " + said);
      break;
    default:
      result.message = NoNamesFor(result.discId, "the CDDB server could not be reached or does not know the disc.");
      break;
  }
  return result;
}

}  // namespace

// Each turn of the loop consumes at least one byte, and the order of the tests matters: line ends
// are handled before the general escape would turn them into \x0a.
std::string EscapeForTerminal(std::string_view text, bool keepLines) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only a CR directly before LF is dropped; a lone CR, which could overwrite the line on a
    // terminal, becomes \x0d.
    if (keepLines && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (keepLines && byte == '\n') {
      safe += '\n';
      ++i;
      continue;
    }
    // Doubling the backslash keeps a literal "\x1b" in the text distinct from an escaped ESC byte.
    if (byte == '\\') {
      safe += "\\\\";
      ++i;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      safe += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (const std::size_t length = byte >= 0x80 ? PrintableSequenceAt(text, i) : 0; length != 0) {
      safe.append(text.substr(i, length));
      i += length;
      continue;
    }
    // One byte is escaped at a time and the scan resumes right after it, so the bytes C3 28 give
    // "\xc3(" and the readable parenthesis survives.
    safe += "\\x";
    safe += kHex[byte >> 4];
    safe += kHex[byte & 0x0F];
    ++i;
  }
  return safe;
}

LookupOutcome OutcomeOfReplyLine(const std::optional<std::string>& line) {
  if (!line) return LookupOutcome::NoNames;
  if (line->empty()) return LookupOutcome::Unreachable;
  std::string_view status = *line;
  // An HTTP status line stands for the reply of a web server or proxy that
  // did not pass the query on.
  if (status.starts_with("HTTP/")) {
    const std::size_t space = status.find(' ');
    // "HTTP/1.1 200 OK" is Unreadable, since something answered but not with CDDB; "HTTP/1.1 403
    // Forbidden", or a line without a space, is Refused.
    return space != std::string_view::npos && status.substr(space + 1).starts_with('2') ? LookupOutcome::Unreadable
                                                                                        : LookupOutcome::Refused;
  }
  // A code is exactly three digits followed by a space or the line's end, so "2020 x" does not
  // pass for 202.
  const bool code = status.size() >= 3 && std::isdigit(static_cast<unsigned char>(status[0])) &&
                    std::isdigit(static_cast<unsigned char>(status[1])) &&
                    std::isdigit(static_cast<unsigned char>(status[2])) && (status.size() == 3 || status[3] == ' ');
  if (!code) return LookupOutcome::Unreadable;
  if (status.starts_with("202")) return LookupOutcome::NoMatch;
  if (status[0] == '4' || status[0] == '5') return LookupOutcome::Refused;
  // Other codes end here too, even those for success: the lookup has failed already, so the list
  // that followed was of no use.
  return LookupOutcome::Unreadable;
}

std::string DescribeMatch(const CDDB_QueryItem& item) {
  // Every field came from the network, so each is escaped on its own.
  std::string text = EscapeForTerminal(item.m_Category.ToUtf8()) + " " + EscapeForTerminal(item.m_CDDBId.ToUtf8()) +
                     ": " + EscapeForTerminal(item.m_Artist.ToUtf8());
  if (!item.m_Title.IsNull() && item.m_Title.Length() > 0) text += " / " + EscapeForTerminal(item.m_Title.ToUtf8());
  if (FromVariantBool(item.m_ExactMatch)) text += " (exact)";
  return text;
}

LookupResult LookUpNames(ICD_Manager& manager, ICD_Rom& rom, const std::string& letter, std::size_t trackCount,
                         const MatchPicker& pick, bool refresh, const ReplyLineSource& serverLine, bool wantEntry) {
  // Without the cleared cache the manager could answer from names the drive already holds.
  if (refresh) rom.ClearTrackNameCache();
  for (int round = 0; round < 2; ++round) {
    VARIANT_BOOL multiple = kFalse;
    if (manager.AreMultipleCDDBResultsPresent(BString::FromUtf8(letter), &multiple) != S_OK) {
      return NothingFound(rom, serverLine);
    }
    if (FromVariantBool(multiple)) return Chosen(manager, rom, pick, wantEntry);

    LookupResult result;
    rom.GetCachedDiskID(&result.discId);
    // With a single match the manager has already stored the names in the drive, so they are read
    // from there instead of being parsed from an entry.
    result.names = ReadCachedNames(rom, trackCount);
    if (!result.names.Empty()) {
      result.outcome = LookupOutcome::Found;
      if (wantEntry) {
        // The one match the manager read the names from, asked for again.
        CDDB_QueryItem item;
        // A failure here leaves `entry` empty but the outcome Found, because the names are already
        // known.
        if (manager.GetCDDBQueryItemAt(0, &item) == S_OK) {
          if (std::optional<std::string> entry = EntryOf(manager, item)) result.entry = std::move(*entry);
        }
      }
      return result;
    }
    // The cache holds this disc without names: ask the server again, once.
    if (round == 0 && !refresh) {
      rom.ClearTrackNameCache();
      continue;
    }
    result.outcome = LookupOutcome::NoNames;
    result.message = NoNamesFor(result.discId, "the CDDB entry holds none.");
    return result;
  }
  return {};
}

}  // namespace quor::rip
