// The names that belong to the disc in the drive: CDDB disc identifier,
// artist, album and track titles. Nothing here talks to the drive; the
// methods work whether or not the drive is initialised.
#include <string>

#include "automation/string_conversion.h"
#include "cdrom/cd_rom.h"

namespace quor {
namespace {

// Track names are counted from 1. A disc holds at most 99 tracks, but a CDDB
// entry spreads a long title over several lines with the same key and each
// line takes an index of its own, so a full disc with long titles can go past
// 99. 255 leaves room for that (two and a half lines per track of a full
// disc) while a client can never make the list hold more than 255 entries.
constexpr std::int32_t kMaxTrackNameIndex = 255;

HRESULT HandOutName(bool cached, const std::string& name, BString* out) {
  if (out == nullptr) return E_POINTER;
  if (!cached) return kStatusFailed;
  *out = ConvertToWide(name);
  return S_OK;
}

}  // namespace

HRESULT CCD_Rom::AreCDDBResultsCached(VARIANT_BOOL* outRetVal) {
  if (outRetVal == nullptr) return E_POINTER;
  *outRetVal = ToVariantBool(m_CDDBResultsCached);
  return S_OK;
}

HRESULT CCD_Rom::GetCachedDiskID(std::uint32_t* outCachedDiskID) {
  if (outCachedDiskID == nullptr) return E_POINTER;
  *outCachedDiskID = m_CachedDiskID;
  return S_OK;
}

HRESULT CCD_Rom::SetCachedDiskID(std::uint32_t inCachedDiskID) {
  m_CachedDiskID = inCachedDiskID;
  m_CDDBResultsCached = true;
  return S_OK;
}

HRESULT CCD_Rom::ClearTrackNameCache() {
  m_TrackNames.clear();
  m_ArtistName.clear();
  m_AlbumName.clear();
  m_CDDBResultsCached = false;
  m_CachedDiskID = 0;
  return S_OK;
}

HRESULT CCD_Rom::SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) {
  // An index outside 1 to the bound is refused and changes nothing, the flag
  // included: below 1 there is no entry to fill up to, and above the bound
  // the filling would let a client make the list as long as it likes.
  if (inTrackIndex < 1 || inTrackIndex > kMaxTrackNameIndex) return kStatusFailed;
  m_CDDBResultsCached = true;
  const auto index = static_cast<std::size_t>(inTrackIndex);
  // Missing entries before this one become empty names.
  if (m_TrackNames.size() < index) m_TrackNames.resize(index);
  m_TrackNames[index - 1] = ConvertToNarrow(inTrackName);
  return S_OK;
}

HRESULT CCD_Rom::GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) {
  if (outTrackName == nullptr) return E_POINTER;
  // The output holds an empty string whatever the answer.
  *outTrackName = BString::Empty();
  if (!m_CDDBResultsCached) return kStatusFailed;
  // Taken as unsigned, every negative index lies above the count.
  const auto index = static_cast<std::uint32_t>(inTrackIndex);
  if (index == 0 || index > m_TrackNames.size()) return kStatusFailed;
  *outTrackName = ConvertToWide(m_TrackNames[index - 1]);
  return S_OK;
}

HRESULT CCD_Rom::SetArtistName(const BString& inArtistName) {
  m_ArtistName = ConvertToNarrow(inArtistName);
  return S_OK;
}

HRESULT CCD_Rom::SetAlbumName(const BString& inAlbumName) {
  m_AlbumName = ConvertToNarrow(inAlbumName);
  return S_OK;
}

HRESULT CCD_Rom::GetArtistName(BString* outArtistName) {
  return HandOutName(m_CDDBResultsCached, m_ArtistName, outArtistName);
}

HRESULT CCD_Rom::GetAlbumName(BString* outAlbumName) {
  return HandOutName(m_CDDBResultsCached, m_AlbumName, outAlbumName);
}

}  // namespace quor
