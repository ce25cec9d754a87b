// The drive object's interface to its disc-name cache (disc_name_cache.h):
// the status codes and the text form of the names. Nothing here talks to the
// drive; the methods work whether or not the drive is initialised.
//
// Names are kept as UTF-8, every character as it came: CDDB answers in UTF-8
// and the D-Bus form carries UTF-8, so narrowing them to an 8-bit code page
// (with '?' for the rest) would only lose the names of half the world's
// discs. A name ends at its first zero character, as narrow text does.
#include <string>

#include "cdrom/cd_rom.h"

namespace quor {
namespace {

std::string NameText(const BString& name) {
  std::string text = name.ToUtf8();
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

HRESULT HandOutName(const std::string* name, BString* out) {
  if (out == nullptr) return E_POINTER;
  if (name == nullptr) return kStatusFailed;
  *out = BString::FromUtf8(*name);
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
  return m_DiscNameCache.SetTrackName(inTrackIndex, NameText(inTrackName)) ? S_OK : kStatusFailed;
}

HRESULT CCD_Rom::GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) {
  if (outTrackName == nullptr) return E_POINTER;
  // The output holds an empty string whatever the answer.
  *outTrackName = BString::Empty();
  return HandOutName(m_DiscNameCache.TrackName(inTrackIndex), outTrackName);
}

HRESULT CCD_Rom::SetArtistName(const BString& inArtistName) {
  m_DiscNameCache.SetArtistName(NameText(inArtistName));
  return S_OK;
}

HRESULT CCD_Rom::SetAlbumName(const BString& inAlbumName) {
  m_DiscNameCache.SetAlbumName(NameText(inAlbumName));
  return S_OK;
}

HRESULT CCD_Rom::GetArtistName(BString* outArtistName) {
  return HandOutName(m_DiscNameCache.ArtistName(), outArtistName);
}

HRESULT CCD_Rom::GetAlbumName(BString* outAlbumName) { return HandOutName(m_DiscNameCache.AlbumName(), outAlbumName); }

}  // namespace quor
