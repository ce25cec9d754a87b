// Not built yet: every method answers E_NOTIMPL.
#include "cdrom/cd_rom.h"

namespace quor {

HRESULT CCD_Rom::PauseOrResumeCD(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CCD_Rom::StartOrStopCD(VARIANT_BOOL, VARIANT_BOOL) { return E_NOTIMPL; }

}  // namespace quor
