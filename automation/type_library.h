#pragma once
// The type library: one table per interface, class and record. Everything a
// caller learns about the published classes comes from here: the late-bound
// dispatch (GetIDsOfNames, Invoke), the class information, the bus
// introspection and dispatch, and the client proxy. No method is described
// anywhere else; the C++ interfaces in cd_rom_interface.h and
// cd_manager_interface.h are checked against these rows when this library
// is compiled.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automation/dispatch_value.h"
#include "automation/guid.h"
#include "automation/status.h"

namespace quor {

class IUnknown;
class ICD_Rom;
class ICD_Manager;

enum class ParamDirection : std::uint8_t {
  In,         // [in]
  Out,        // [out]
  OutRetval,  // [out, retval]
};

struct ParamInfo {
  std::string_view name;  // "inStartFrame"
  ParamType type;
  ParamDirection direction;
  // Levels of reference on top of the type, as declared: I4 0, I4* 1,
  // ICD_Rom** 1 (a reference to an interface reference), CDDB_Site** 2.
  std::uint8_t indirection;
  // An [out] whose incoming value the method reads as well (the record of
  // GetCDDBDiskInfo): a caller in another process must send it.
  bool readsIncomingValue = false;

  constexpr bool IsIn() const { return direction == ParamDirection::In; }
  constexpr bool IsOut() const { return direction != ParamDirection::In; }
  constexpr bool ByReference() const { return indirection > 0; }
  // What a caller in another process sends: every [in], and an [out] that
  // the method reads. An [in] by reference (CanReadCDEMedia's VARIANT_BOOL*)
  // is sent and not returned.
  constexpr bool SentByCaller() const { return IsIn() || readsIncomingValue; }
  // What comes back to it: every [out] and [out, retval].
  constexpr bool ReturnedToCaller() const { return IsOut(); }
  // The declaration as the type library writes it: "I4*", "ICD_Rom**".
  std::string DeclaredType() const;
};

// Calls one method of one interface with values in table order (see
// InvokeMethod). `object` is the interface pointer itself (ICD_Rom* or
// ICD_Manager*), passed as void* so that one row type serves both tables.
using MethodThunk = HRESULT (*)(void* object, std::span<DispatchValue> args);

inline constexpr std::size_t kMaxParams = 5;

struct MethodInfo {
  DISPID dispid;
  std::string_view name;
  // Empty for "method " + name; else the name the help string gives instead
  // (GetCurrentReadSpeed's help string says "method GetCurrentSpeed").
  std::string_view helpName;
  std::array<ParamInfo, kMaxParams> paramStorage;
  std::uint8_t paramCount;
  MethodThunk thunk;

  std::span<const ParamInfo> Params() const { return {paramStorage.data(), paramCount}; }
  // "method GetNumAdapters"
  std::string HelpString() const;
};

struct FieldInfo {
  std::string_view name;        // "m_CDDBId"
  ParamType type;               // BStr, VariantBool or I4
  std::uint32_t offset;         // bytes, 4-byte alignment
  std::int32_t memberId;        // 0x40000000 upwards
  std::string_view helpString;  // "CDDB ID of query item"
};

enum class TypeKind : std::uint8_t {
  DualInterface,  // derived from IDispatch, its methods reachable both ways
  DispInterface,  // a pure dispatch interface (the event interfaces: no members)
  CoClass,
  Record,
};

// The type flags the library gives its descriptions.
inline constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x0002;
inline constexpr std::uint16_t TYPEFLAG_FDUAL = 0x0040;
inline constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x0100;
inline constexpr std::uint16_t TYPEFLAG_FAGGREGATABLE = 0x0400;
inline constexpr std::uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

struct TypeDescription {
  TypeKind kind;
  std::string_view name;
  Guid guid;
  std::string_view docString;  // empty for the records
  std::span<const MethodInfo> methods;  // dual interfaces, in vtable order
  std::span<const FieldInfo> fields;    // records, in layout order
  std::uint32_t recordSize = 0;         // records
  const Guid* defaultInterface = nullptr;  // classes
  const Guid* defaultSource = nullptr;     // classes: the event interface
  std::uint16_t typeFlags = 0;             // TYPEFLAG_* below

  // Method by DISPID; null when the interface has none.
  const MethodInfo* FindMethod(DISPID dispid) const;
  // Method by name, compared without regard to case (GetIDsOfNames' rule);
  // null when unknown.
  const MethodInfo* FindMethod(std::string_view name) const;
};

struct TypeLibraryDescription {
  std::string_view name;       // "quorSPTIService"
  Guid guid;                   // the LIBID
  std::string_view helpString;  // "quorSPTIService 1.0 Type Library"
  std::uint16_t majorVersion;
  std::uint16_t minorVersion;
  std::uint32_t lcid;  // 0x409
  std::span<const TypeDescription> types;  // the eight type descriptions

  const TypeDescription* FindType(const Guid& guid) const;
  const TypeDescription* FindType(std::string_view name) const;  // exact name
};

const TypeLibraryDescription& TypeLibrary();

// The tables most callers want.
const TypeDescription& ICD_ManagerDescription();
const TypeDescription& ICD_RomDescription();
const TypeDescription& CDDB_QueryItemDescription();
const TypeDescription& CDDB_SiteDescription();

// The table of an interface type, by C++ type.
template <class Interface>
const TypeDescription& DescriptionOf();
template <>
inline const TypeDescription& DescriptionOf<ICD_Rom>() { return ICD_RomDescription(); }
template <>
inline const TypeDescription& DescriptionOf<ICD_Manager>() { return ICD_ManagerDescription(); }

// The one call path of every caller: runs method `dispid` of `object`, which
// must be the interface that `iface` describes, with `args` one per declared
// parameter in table order. [in] arguments must hold their type's
// alternative (an [in] by reference too). [out] arguments are written; one
// that already holds its type's alternative is handed to the method as it is
// (GetCDDBDiskInfo reads its record), any other starts as DefaultValue.
//
// Returns S_OK with the method's own status in *methodStatus when the method
// ran; DISP_E_MEMBERNOTFOUND for an unknown DISPID, DISP_E_BADPARAMCOUNT for
// a wrong number of arguments, DISP_E_TYPEMISMATCH when an [in] argument
// holds another kind, E_POINTER for a null object or status; then nothing ran
// and `args` are unchanged.
//
// This is the interface-table path: it needs no registered type library.
HRESULT InvokeMethod(const TypeDescription& iface, void* object, DISPID dispid, std::span<DispatchValue> args,
                     HRESULT* methodStatus);

template <class Interface>
HRESULT InvokeMethod(Interface* object, DISPID dispid, std::span<DispatchValue> args, HRESULT* methodStatus) {
  return InvokeMethod(DescriptionOf<Interface>(), static_cast<void*>(object), dispid, args, methodStatus);
}

// The same for an object known only by IUnknown: queries it for the
// interface `iface` describes first (E_NOINTERFACE when it has none).
HRESULT InvokeMethodOn(IUnknown* object, const TypeDescription& iface, DISPID dispid,
                       std::span<DispatchValue> args, HRESULT* methodStatus);

}  // namespace quor
