// The manager's CDDB operations: the start-up fetch of the server address,
// the disc query and its list of matches, the disc entry read, and the
// one-call lookup that fills a drive's name cache.
#include <new>
#include <string>

#include "automation/string_conversion.h"
#include "cddb/disc_id.h"
#include "cddb/http_exchange.h"
#include "cddb/protocol_text.h"
#include "cddb/replies.h"
#include "cddb/reply_line.h"
#include "cddb/server_bootstrap.h"
#include "manager/cd_manager.h"
#include "manager/process_state.h"

namespace quor {
namespace {

// What AreMultipleCDDBResultsPresent asks GetCDDBDiskInfo for; the entry is
// handed out whole whatever the length says.
constexpr std::int32_t kEntryLengthAsked = 32000;

}  // namespace

std::vector<CDDB_QueryItem>& QueryItemList() { return ProcessState::Current().QueryItems(); }

void CCD_Manager::RetrieveCDDBServerAddress() {
  try {
    quor::RetrieveCDDBServerAddress(ProcessState::Current().Settings(), {m_ServerHost, m_ServerPort, m_CgiPath});
  } catch (const std::bad_alloc&) {
    // Out of memory during the fetch: the host stays as it was.
  }
}

std::string CCD_Manager::SendCDDBCommand(const std::string& command) const {
  const ExchangeSettings settings{m_ServerHost, m_ServerPort, m_ProxyHost, m_ProxyPort, m_CgiPath, m_UsePost};
  std::string reply;
  if (m_UseProxy) {
    SendCDDBRequestViaProxy(settings, command, reply);
  } else {
    SendCDDBRequest(settings, command, reply);
  }
  RecordCDDBReplyLine(reply);  // what the client is told when no match comes of it
  StripHTTPHeader(reply);
  return reply;
}

HRESULT CCD_Manager::CDDBQuery(ICD_Rom** inCDRomDevice) {
  if (inCDRomDevice == nullptr || *inCDRomDevice == nullptr) return kStatusFailed;
  try {
    const DiscIdInfo info = ComputeDiscId(**inCDRomDevice);
    const std::optional<HelloWords> hello = HelloFrom(m_UserEmail, m_ClientName);
    if (!hello) return kStatusFailed;  // SetCDDBOption refuses such values; nothing is sent
    std::string reply = SendCDDBCommand(BuildQueryCommand(info, *hello));
    ReadQueryReply(std::move(reply), QueryItemList());
  } catch (const std::bad_alloc&) {
    return kStatusFailed;
  }
  return S_OK;
}

HRESULT CCD_Manager::GetNumCDDBQueryItems(std::int32_t* outNumCDDBQueryItems) {
  if (outNumCDDBQueryItems == nullptr) return E_POINTER;
  *outNumCDDBQueryItems = static_cast<std::int32_t>(QueryItemList().size());
  return S_OK;
}

HRESULT CCD_Manager::GetCDDBQueryItemAt(std::int32_t inQueryItemIndex, CDDB_QueryItem* outCDDBQueryItem) {
  if (outCDDBQueryItem == nullptr) return E_POINTER;
  const auto& list = QueryItemList();
  if (inQueryItemIndex < 0 || static_cast<std::size_t>(inQueryItemIndex) >= list.size()) {
    *outCDDBQueryItem = CDDB_QueryItem{};  // the null record
    return kStatusFailed;
  }
  *outCDDBQueryItem = list[static_cast<std::size_t>(inQueryItemIndex)];
  return S_OK;
}

HRESULT CCD_Manager::GetCDDBDiskInfo(std::int32_t /*inMaxLength*/, BString* outCDDBEntry,
                                     CDDB_QueryItem* outQueryItem) {
  if (outCDDBEntry == nullptr || outQueryItem == nullptr) return kStatusFailed;
  try {
    const std::string category = ConvertToNarrow(outQueryItem->m_Category);
    const std::string discId = ConvertToNarrow(outQueryItem->m_CDDBId);
    // The record comes from the client (or from a server's reply line), and
    // both texts are sent as they stand: a line end in either would add lines
    // of the sender's own to the request.
    if (HoldsControlCharacter(category) || HoldsControlCharacter(discId)) return kStatusFailed;
    const std::optional<HelloWords> hello = HelloFrom(m_UserEmail, m_ClientName);
    if (!hello) return kStatusFailed;
    const std::string command = BuildReadCommand(category, discId, *hello);
    std::optional<std::string> entry = EntryTextFromReadReply(SendCDDBCommand(command));
    if (!entry) return kStatusFailed;
    *outCDDBEntry = DecodeReplyText(*entry);
  } catch (const std::bad_alloc&) {
    return kStatusFailed;
  }
  return S_OK;
}

HRESULT CCD_Manager::AreMultipleCDDBResultsPresent(const BString& inDriveLetter, VARIANT_BOOL* outRetVal) {
  if (outRetVal == nullptr) return E_POINTER;
  ComPtr<ICD_Rom> drive;
  if (GetCDRomDeviceFromDriveLetter(inDriveLetter, drive.Put()) != S_OK || !drive) return kStatusFailed;
  try {
    VARIANT_BOOL cached = kFalse;
    drive->AreCDDBResultsCached(&cached);
    std::uint32_t cachedDiscId = 0;
    drive->GetCachedDiskID(&cachedDiscId);
    const DiscIdInfo info = ComputeDiscId(*drive);
    if (FromVariantBool(cached) && cachedDiscId == info.m_DiscId) {
      *outRetVal = kFalse;
      return S_OK;
    }

    // The cache belongs to this disc from here on, whatever the query finds:
    // a later call for the same disc stops above without a query.
    drive->ClearTrackNameCache();
    drive->SetCachedDiskID(info.m_DiscId);
    ICD_Rom* queried = drive.Get();
    CDDBQuery(&queried);

    const auto& matches = QueryItemList();
    if (matches.empty()) return kStatusFailed;
    if (matches.size() >= 2) {
      *outRetVal = kTrue;
      return S_OK;
    }
    CDDB_QueryItem match = matches.front();
    drive->SetArtistName(match.m_Artist);
    drive->SetAlbumName(match.m_Title);
    BString entry;
    GetCDDBDiskInfo(kEntryLengthAsked, &entry, &match);  // a failed read leaves the entry empty
    // The entry came as UTF-8 (or was read as Windows-1252) and went out
    // decoded; its UTF-8 form holds every character it had.
    if (const std::optional<DiscEntry> parsed = ParseDiscEntry(entry.ToUtf8())) {
      for (std::size_t i = 0; i < parsed->trackTitles.size(); ++i) {
        drive->SetTrackNameForIndex(static_cast<std::int32_t>(i + 1), BString::FromUtf8(parsed->trackTitles[i]));
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *outRetVal = kFalse;
  return S_OK;
}

}  // namespace quor
