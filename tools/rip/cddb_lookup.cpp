#include "tools/rip/cddb_lookup.h"

namespace quor::rip {
namespace {

// What the client asks GetCDDBDiskInfo for; the whole entry comes back anyway.
constexpr std::int32_t kEntryLength = 32000;

LookupResult Chosen(ICD_Manager& manager, ICD_Rom& rom, const MatchPicker& pick) {
  LookupResult result;
  std::int32_t count = 0;
  manager.GetNumCDDBQueryItems(&count);
  std::vector<CDDB_QueryItem> items;
  for (std::int32_t i = 0; i < count; ++i) {
    CDDB_QueryItem item;
    if (manager.GetCDDBQueryItemAt(i, &item) == S_OK) items.push_back(item);
  }
  result.matches = items.size();
  const std::optional<std::size_t> choice = items.empty() ? std::nullopt : pick(items);
  if (!choice || *choice >= items.size()) {
    result.outcome = LookupOutcome::NotChosen;
    result.message = "The CDDB server offered " + std::to_string(items.size()) + " matches and none was chosen.";
    return result;
  }

  CDDB_QueryItem item = items[*choice];
  BString entry;
  if (manager.GetCDDBDiskInfo(kEntryLength, &entry, &item) != S_OK) {
    result.outcome = LookupOutcome::NoEntry;
    result.message = "The CDDB server did not send the entry of match " + std::to_string(*choice + 1) + " (" +
                     DescribeMatch(items[*choice]) + ").";
    return result;
  }
  DiscNames names = ParseDiscEntry(entry.ToUtf8());
  // The match's own artist and title, as the manager stores them for a
  // single match; the entry's DTITLE only when the match lacks them.
  const std::string artist = items[*choice].m_Artist.ToUtf8();
  const std::string album = items[*choice].m_Title.ToUtf8();
  if (!artist.empty()) names.artist = artist;
  if (!album.empty()) names.album = album;

  std::uint32_t discId = 0;
  rom.GetCachedDiskID(&discId);  // stored by AreMultipleCDDBResultsPresent for this disc
  StoreNames(rom, discId, names);
  result.outcome = LookupOutcome::Found;
  result.names = std::move(names);
  return result;
}

}  // namespace

std::string DescribeMatch(const CDDB_QueryItem& item) {
  std::string text = item.m_Category.ToUtf8() + " " + item.m_CDDBId.ToUtf8() + ": " + item.m_Artist.ToUtf8();
  if (!item.m_Title.IsNull() && item.m_Title.Length() > 0) text += " / " + item.m_Title.ToUtf8();
  if (FromVariantBool(item.m_ExactMatch)) text += " (exact)";
  return text;
}

LookupResult LookUpNames(ICD_Manager& manager, ICD_Rom& rom, const std::string& letter, std::size_t trackCount,
                         const MatchPicker& pick, bool refresh) {
  if (refresh) rom.ClearTrackNameCache();
  for (int round = 0; round < 2; ++round) {
    VARIANT_BOOL multiple = kFalse;
    if (manager.AreMultipleCDDBResultsPresent(BString::FromUtf8(letter), &multiple) != S_OK) {
      LookupResult result;
      result.message = "No names for this disc: the CDDB server could not be reached or does not know the disc.";
      return result;
    }
    if (FromVariantBool(multiple)) return Chosen(manager, rom, pick);

    LookupResult result;
    result.names = ReadCachedNames(rom, trackCount);
    if (!result.names.Empty()) {
      result.outcome = LookupOutcome::Found;
      return result;
    }
    // The cache holds this disc without names: ask the server again, once.
    if (round == 0 && !refresh) {
      rom.ClearTrackNameCache();
      continue;
    }
    result.message = "No names for this disc: the CDDB entry holds none.";
    return result;
  }
  return {};
}

}  // namespace quor::rip
