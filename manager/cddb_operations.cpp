// Not built yet.
#include "manager/cd_manager.h"

namespace quor {

void CCD_Manager::RetrieveCDDBServerAddress() {}
HRESULT CCD_Manager::GetCDDBDiskInfo(std::int32_t, BString*, CDDB_QueryItem*) { return E_NOTIMPL; }
HRESULT CCD_Manager::CDDBQuery(ICD_Rom**) { return E_NOTIMPL; }
HRESULT CCD_Manager::GetNumCDDBQueryItems(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Manager::GetCDDBQueryItemAt(std::int32_t, CDDB_QueryItem*) { return E_NOTIMPL; }
HRESULT CCD_Manager::AreMultipleCDDBResultsPresent(const BString&, VARIANT_BOOL*) { return E_NOTIMPL; }

}  // namespace quor
