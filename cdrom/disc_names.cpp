// The drive object's interface to its disc-name cache (disc_name_cache.h):
// the status codes and the code-page conversion of the names. Nothing here
// talks to the drive; the methods work whether or not the drive is
// initialised.
#include <string>

#include "automation/string_conversion.h"
#include "cdrom/cd_rom.h"

namespace quor {
namespace {

HRESULT HandOutName(const std::string* name, BString* out) {
  if (out == nullptr) return E_POINTER;
  if (name == nullptr) return kStatusFailed;
  *out = ConvertToWide(*name);
  return S_OK;
}

}  // namespace

HRESULT CCD_Rom::AreCDDBResultsCached(VARIANT_BOOL* outRetVal) {
  if (outRetVal == nullptr) return E_POINTER;
  *outRetVal = ToVariantBool(m_DiscNameCache.ResultsCached());
  return S_OK;
}

HRESULT CCD_Rom::GetCachedDiskID(std::uint32_t* outCachedDiskID) {
  if (outCachedDiskID == nullptr) return E_POINTER;
  *outCachedDiskID = m_DiscNameCache.CachedDiskID();
  return S_OK;
}

HRESULT CCD_Rom::SetCachedDiskID(std::uint32_t inCachedDiskID) {
  m_DiscNameCache.SetCachedDiskID(inCachedDiskID);
  return S_OK;
}

HRESULT CCD_Rom::ClearTrackNameCache() {
  m_DiscNameCache.Clear();
  return S_OK;
}

HRESULT CCD_Rom::SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) {
  return m_DiscNameCache.SetTrackName(inTrackIndex, ConvertToNarrow(inTrackName)) ? S_OK : kStatusFailed;
}

HRESULT CCD_Rom::GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) {
  if (outTrackName == nullptr) return E_POINTER;
  // The output holds an empty string whatever the answer.
  *outTrackName = BString::Empty();
  return HandOutName(m_DiscNameCache.TrackName(inTrackIndex), outTrackName);
}

HRESULT CCD_Rom::SetArtistName(const BString& inArtistName) {
  m_DiscNameCache.SetArtistName(ConvertToNarrow(inArtistName));
  return S_OK;
}

HRESULT CCD_Rom::SetAlbumName(const BString& inAlbumName) {
  m_DiscNameCache.SetAlbumName(ConvertToNarrow(inAlbumName));
  return S_OK;
}

HRESULT CCD_Rom::GetArtistName(BString* outArtistName) {
  return HandOutName(m_DiscNameCache.ArtistName(), outArtistName);
}

HRESULT CCD_Rom::GetAlbumName(BString* outAlbumName) { return HandOutName(m_DiscNameCache.AlbumName(), outAlbumName); }

}  // namespace quor
