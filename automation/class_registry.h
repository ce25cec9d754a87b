#pragma once
// The process's table of registered class objects: the host registers the
// two class objects when it starts serving and revokes them when it stops;
// whatever carries a client's creation request (the bus binding, an
// in-process caller) finds the class object here by CLSID.
#include "automation/class_factory.h"
#include "automation/guid.h"
#include "automation/status.h"

namespace quor {

inline constexpr HRESULT CO_E_OBJISREG = static_cast<HRESULT>(0x800401FBu);
inline constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FCu);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// Takes a reference on `factory`. CO_E_OBJISREG when `clsid` is registered already.
HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory);
// Drops the table's reference. CO_E_OBJNOTREG when `clsid` is not registered.
HRESULT RevokeClassObject(const Guid& clsid);
// One new reference on the registered class object; REGDB_E_CLASSNOTREG
// when there is none.
HRESULT GetClassObject(const Guid& clsid, IClassFactory** out);

}  // namespace quor
