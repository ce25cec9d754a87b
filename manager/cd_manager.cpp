#include "manager/cd_manager.h"

#include <new>

namespace quor {

CCD_Manager::CCD_Manager() = default;

CCD_Manager::~CCD_Manager() { ReleaseDeviceList(); }

HRESULT CCD_Manager::CreateInstance(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CCD_Manager* object = new (std::nothrow) CCD_Manager();
  if (object == nullptr) return E_OUTOFMEMORY;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

ComPtr<ICD_Manager> CCD_Manager::Create() {
  ICD_Manager* manager = nullptr;
  if (Failed(CreateInstance(IID_ICD_Manager, reinterpret_cast<void**>(&manager)))) return nullptr;
  return ComPtr<ICD_Manager>::Adopt(manager);
}

HRESULT CCD_Manager::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ICD_Manager) {
    *out = static_cast<ICD_Manager*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t CCD_Manager::AddRef() { return ++m_RefCount; }

std::uint32_t CCD_Manager::Release() {
  const std::uint32_t count = --m_RefCount;
  if (count == 0) delete this;
  return count;
}

}  // namespace quor
