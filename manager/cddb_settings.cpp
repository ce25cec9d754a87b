// Not built yet.
#include "manager/cd_manager.h"

namespace quor {

HRESULT CCD_Manager::SetCDDBOption(std::int32_t, const BString&, std::int32_t) { return E_NOTIMPL; }
HRESULT CCD_Manager::GetNumCDDBServers(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Manager::GetCDDBServerAt(std::int32_t, CDDB_Site*) { return E_NOTIMPL; }

}  // namespace quor
