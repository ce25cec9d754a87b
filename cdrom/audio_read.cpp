// Not built yet: every method answers E_NOTIMPL.
#include "cdrom/cd_rom.h"

namespace quor {

HRESULT CCD_Rom::Read(std::int16_t, std::int32_t, std::int32_t, Variant*, Variant*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetNumOverlapFramesFromCDRom(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetNumJitterFramesFromCDRom(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetNumOverlapFramesFromCDRom(std::int32_t) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetNumJitterFramesFromCDRom(std::int32_t) { return E_NOTIMPL; }

}  // namespace quor
