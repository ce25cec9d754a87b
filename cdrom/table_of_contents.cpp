// Not built yet: every method answers E_NOTIMPL.
#include "cdrom/cd_rom.h"

namespace quor {

HRESULT CCD_Rom::ReadTableOfContents(std::uint16_t*, std::uint8_t*, std::uint8_t*, Variant*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsTOCReturnedInMSFFormat(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetUseMSF(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetStartFrameOfTrack(std::uint32_t, std::uint32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetTrackLength(std::uint16_t, std::uint32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsDigitalAudioCD(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsLastAudioTrack(std::uint16_t, VARIANT_BOOL*) { return E_NOTIMPL; }

}  // namespace quor
