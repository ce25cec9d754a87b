// Not built yet: every method answers E_NOTIMPL.
#include "cdrom/cd_rom.h"

namespace quor {

HRESULT CCD_Rom::AreCDDBResultsCached(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetCachedDiskID(std::uint32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetCachedDiskID(std::uint32_t) { return E_NOTIMPL; }
HRESULT CCD_Rom::ClearTrackNameCache() { return E_NOTIMPL; }
HRESULT CCD_Rom::SetTrackNameForIndex(std::int32_t, const BString&) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetTrackNameForIndex(std::int32_t, BString*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetArtistName(const BString&) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetAlbumName(const BString&) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetArtistName(BString*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetAlbumName(BString*) { return E_NOTIMPL; }

}  // namespace quor
