#pragma once
// What every published class is made of besides its own methods: reference
// counting, the six interfaces QueryInterface answers to, the dispatch side
// of the dual interface (driven by the type library), the two connection
// points and the class information. A class derives from
// PublishedObject<its interface> and implements only that interface's
// methods.
//
// The objects follow the single-threaded model: every call reaches them on
// the host's loop thread, so the reference count is a plain counter.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automation/cd_manager_interface.h"
#include "automation/cd_rom_interface.h"
#include "automation/class_info.h"
#include "automation/connection_point.h"
#include "automation/dispatch.h"
#include "automation/lock_count.h"
#include "automation/type_info.h"
#include "automation/type_library.h"

namespace quor {

// Who a published class is: its class identifier, its event interface, and
// whether it holds the host's lock only while a client holds it.
template <class Interface>
struct PublishedClass;

template <>
struct PublishedClass<ICD_Rom> {
  static constexpr const Guid& kClsid = CLSID_CD_Rom;
  static constexpr const Guid& kEvents = DIID__ICD_RomEvents;
  // A drive object takes its lock for its whole life (in its constructor).
  static constexpr bool kLocksWhileClientHolds = false;
};

template <>
struct PublishedClass<ICD_Manager> {
  static constexpr const Guid& kClsid = CLSID_CD_Manager;
  static constexpr const Guid& kEvents = DIID__ICD_ManagerEvents;
  // The manager's class object holds one reference for the life of the
  // server; only references beyond it (a client's) keep the server alive.
  static constexpr bool kLocksWhileClientHolds = true;
};

template <class Interface>
class PublishedObject : public Interface, public IConnectionPointContainer, public IProvideClassInfo2 {
  using Class = PublishedClass<Interface>;

 public:
  // --- IUnknown ---
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == DescriptionOf<Interface>().guid || iid == IID_IDispatch) {
      *out = static_cast<Interface*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
      *out = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo) {
      *out = static_cast<IProvideClassInfo2*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  std::uint32_t AddRef() override {
    const std::uint32_t count = ++m_RefCount;
    if (Class::kLocksWhileClientHolds && count == 2) LockModule();
    return count;
  }

  std::uint32_t Release() override {
    const std::uint32_t count = --m_RefCount;
    if (Class::kLocksWhileClientHolds && count == 1) UnlockModule();
    if (count == 0) delete this;
    return count;
  }

  // --- IDispatch ---
  HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }

  HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t /*lcid*/, ITypeInfo** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); Failed(hr)) return hr;
    *out = TypeInfoFor(DescriptionOf<Interface>());
    (*out)->AddRef();
    return S_OK;
  }

  HRESULT GetIDsOfNames(const Guid& riid, std::span<const std::u16string_view> names, std::uint32_t /*lcid*/,
                        std::span<DISPID> dispids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names.empty() || dispids.size() < names.size()) return E_INVALIDARG;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); Failed(hr)) return hr;
    for (std::size_t i = 0; i < names.size(); ++i) dispids[i] = DISPID_UNKNOWN;
    const MethodInfo* method = DescriptionOf<Interface>().FindMethod(Utf16ToUtf8(names[0]));
    if (method == nullptr) return DISP_E_UNKNOWNNAME;
    dispids[0] = method->dispid;
    // Further names are the method's parameters; each gets its position.
    HRESULT result = S_OK;
    const std::span<const ParamInfo> params = method->Params();
    for (std::size_t i = 1; i < names.size(); ++i) {
      const std::string name = Utf16ToUtf8(names[i]);
      for (std::size_t p = 0; p < params.size(); ++p) {
        if (EqualsIgnoringCase(params[p].name, name)) dispids[i] = static_cast<DISPID>(p);
      }
      if (dispids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }

  HRESULT Invoke(DISPID dispid, const Guid& riid, std::uint32_t /*lcid*/, std::uint16_t flags,
                 std::span<DispatchValue> args, HRESULT* methodStatus) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); Failed(hr)) return hr;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    return InvokeMethod(static_cast<Interface*>(this), dispid, args, methodStatus);
  }

  // --- IConnectionPointContainer ---
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return MakeConnectionPointEnumerator(static_cast<Interface*>(this),
                                         {ComPtr<IConnectionPoint>(&m_PropertyNotifyPoint),
                                          ComPtr<IConnectionPoint>(&m_EventsPoint)},
                                         out);
  }

  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    ConnectionPoint* point = iid == IID_IPropertyNotifySink ? &m_PropertyNotifyPoint
                             : iid == Class::kEvents        ? &m_EventsPoint
                                                            : nullptr;
    if (point == nullptr) return CONNECT_E_NOCONNECTION;
    point->AddRef();
    *out = point;
    return S_OK;
  }

  // --- IProvideClassInfo2 ---
  HRESULT GetClassInfo(ITypeInfo** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); Failed(hr)) return hr;
    *out = TypeInfoFor(*TypeLibrary().FindType(Class::kClsid));
    (*out)->AddRef();
    return S_OK;
  }

  HRESULT GetGUID(std::uint32_t kind, Guid* out) override {
    if (out == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
      *out = kZeroGuid;
      return E_INVALIDARG;
    }
    *out = Class::kEvents;
    return S_OK;
  }

 protected:
  PublishedObject() = default;
  ~PublishedObject() override = default;
  PublishedObject(const PublishedObject&) = delete;
  PublishedObject& operator=(const PublishedObject&) = delete;

  std::uint32_t RefCount() const { return m_RefCount; }

 private:
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  std::uint32_t m_RefCount = 0;
  ConnectionPoint m_PropertyNotifyPoint{*this, IID_IPropertyNotifySink};
  ConnectionPoint m_EventsPoint{*this, Class::kEvents};
};

}  // namespace quor
