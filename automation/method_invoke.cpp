// The one call path from a DISPID and a list of values to a C++ method.
#include "automation/cd_manager_interface.h"
#include "automation/cd_rom_interface.h"
#include "automation/type_library.h"

namespace quor {

HRESULT InvokeMethod(const TypeDescription& iface, void* object, DISPID dispid, std::span<DispatchValue> args,
                     HRESULT* methodStatus) {
  if (object == nullptr || methodStatus == nullptr) return E_POINTER;
  const MethodInfo* method = iface.FindMethod(dispid);
  if (method == nullptr || method->thunk == nullptr) return DISP_E_MEMBERNOTFOUND;
  const std::span<const ParamInfo> params = method->Params();
  if (args.size() != params.size()) return DISP_E_BADPARAMCOUNT;
  // Check every argument before anything changes, so that a refused call
  // leaves the caller's values as they were.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].IsIn() && !Holds(args[i], params[i].type)) return DISP_E_TYPEMISMATCH;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].IsOut() && !Holds(args[i], params[i].type)) args[i] = DefaultValue(params[i].type);
  }
  *methodStatus = method->thunk(object, args);
  return S_OK;
}

HRESULT InvokeMethodOn(IUnknown* object, const TypeDescription& iface, DISPID dispid, std::span<DispatchValue> args,
                       HRESULT* methodStatus) {
  if (object == nullptr || methodStatus == nullptr) return E_POINTER;
  if (iface.guid != IID_ICD_Rom && iface.guid != IID_ICD_Manager) return E_NOINTERFACE;
  void* typed = nullptr;
  const HRESULT hr = object->QueryInterface(iface.guid, &typed);
  if (Failed(hr)) return hr;
  // The query handed out a reference of the interface's own type; it is
  // released through that type once the call is over.
  HRESULT result;
  if (iface.guid == IID_ICD_Rom) {
    const auto held = ComPtr<ICD_Rom>::Adopt(static_cast<ICD_Rom*>(typed));
    result = InvokeMethod(iface, typed, dispid, args, methodStatus);
  } else {
    const auto held = ComPtr<ICD_Manager>::Adopt(static_cast<ICD_Manager*>(typed));
    result = InvokeMethod(iface, typed, dispid, args, methodStatus);
  }
  return result;
}

}  // namespace quor
