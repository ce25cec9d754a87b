#pragma once
// For implementations of a dual interface that offer no late binding (test
// doubles, in-process stand-ins): the four IDispatch operations answer
// E_NOTIMPL, and the class implements only IUnknown and the interface's own
// methods.
#include "automation/dispatch.h"

namespace quor {

template <class Interface>
class NoDispatch : public Interface {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override {
    if (pctinfo != nullptr) *pctinfo = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, ITypeInfo** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const Guid&, std::span<const std::u16string_view>, std::uint32_t,
                        std::span<DISPID>) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, const Guid&, std::uint32_t, std::uint16_t, std::span<DispatchValue>, HRESULT*) override {
    return E_NOTIMPL;
  }
};

}  // namespace quor
