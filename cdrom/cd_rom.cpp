#include "cdrom/cd_rom.h"

#include <new>

#include "automation/lock_count.h"

namespace quor {

// A drive object holds one of the host's locks for its whole life.
CCD_Rom::CCD_Rom() { LockModule(); }

CCD_Rom::~CCD_Rom() {
  RestoreBlockLength();
  CloseDevice();
  UnlockModule();
}

HRESULT CCD_Rom::CreateInstance(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CCD_Rom* object = new (std::nothrow) CCD_Rom();
  if (object == nullptr) return E_OUTOFMEMORY;
  object->FinalConstruct();
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();  // the query holds the object, or it is destroyed here
  return hr;
}

ComPtr<ICD_Rom> CCD_Rom::Create() {
  ICD_Rom* rom = nullptr;
  if (Failed(CreateInstance(IID_ICD_Rom, reinterpret_cast<void**>(&rom)))) return nullptr;
  return ComPtr<ICD_Rom>::Adopt(rom);
}

void CCD_Rom::FinalConstruct() {
  m_ReadMethodState.Forget();
  m_DiscNameCache.Clear();
}

}  // namespace quor
