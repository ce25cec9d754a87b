#include "manager/cd_manager.h"

#include <new>

namespace quor {

CCD_Manager::CCD_Manager() = default;

CCD_Manager::~CCD_Manager() { ReleaseDeviceList(); }

// The first reference is taken by the query itself, so that making the
// object never passes through the count of 2 at which the manager takes the
// host's lock: the one who asked (the class object) holds it without keeping
// the server alive.
HRESULT CCD_Manager::CreateInstance(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CCD_Manager* object = new (std::nothrow) CCD_Manager();
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(iid, out);
  if (Failed(hr)) delete object;
  return hr;
}

ComPtr<ICD_Manager> CCD_Manager::Create() {
  ICD_Manager* manager = nullptr;
  if (Failed(CreateInstance(IID_ICD_Manager, reinterpret_cast<void**>(&manager)))) return nullptr;
  return ComPtr<ICD_Manager>::Adopt(manager);
}

}  // namespace quor
