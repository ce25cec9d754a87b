#pragma once
// Late binding: a caller that knows only names and DISPIDs reaches a dual
// interface's methods through IDispatch, which works from the type library's
// description of the interface.
#include <cstdint>
#include <span>
#include <string_view>

#include "automation/dispatch_value.h"
#include "automation/guid.h"
#include "automation/status.h"
#include "automation/unknown.h"

namespace quor {

struct TypeDescription;

inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

inline constexpr Guid IID_NULL{};
inline constexpr Guid IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// One type description of the library, as a caller sees it.
class ITypeInfo : public IUnknown {
 public:
  virtual const TypeDescription& Description() const = 0;
};

class IDispatch : public IUnknown {
 public:
  // Always 1: the interface has one type description.
  virtual HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) = 0;
  // The interface's type description; `index` must be 0.
  virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t lcid, ITypeInfo** out) = 0;
  // names[0] is a method name, any further names are its parameters' names;
  // each gives its DISPID (a parameter's is its position), compared without
  // regard to case. Unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
  // `riid` must be IID_NULL.
  virtual HRESULT GetIDsOfNames(const Guid& riid, std::span<const std::u16string_view> names, std::uint32_t lcid,
                                std::span<DISPID> dispids) = 0;
  // Calls method `dispid` with `args`, one per declared parameter in table
  // order: [in] values are read, [out] and [out, retval] values are written
  // back. When the method ran, the result is S_OK and its own status is in
  // *methodStatus; else the dispatch's failure, and nothing ran.
  virtual HRESULT Invoke(DISPID dispid, const Guid& riid, std::uint32_t lcid, std::uint16_t flags,
                         std::span<DispatchValue> args, HRESULT* methodStatus) = 0;
};

}  // namespace quor
