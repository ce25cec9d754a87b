#pragma once
// Class information: a client asks an object which class it is (its type
// description from the type library) and which event interface it fires.
#include <cstdint>

#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/status.h"
#include "automation/unknown.h"

namespace quor {

inline constexpr Guid IID_IProvideClassInfo{0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IProvideClassInfo2{0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// GetGUID's only kind: the default source dispatch interface.
inline constexpr std::uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;
};

class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  // Kind 1 gives the event interface's GUID; any other kind E_INVALIDARG and
  // a zero GUID.
  virtual HRESULT GetGUID(std::uint32_t kind, Guid* out) = 0;
};

}  // namespace quor
