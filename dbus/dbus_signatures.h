#pragma once
// How a type-library row looks on the bus: interface names, the signature of
// each type, and the in and out signatures of a method (the values a caller
// sends, then the status followed by the values it gets back).
#include <string>
#include <string_view>

#include "automation/type_library.h"

namespace quor::dbus {

inline constexpr const char kObjectRoot[] = "/quorSPTIService";
inline constexpr const char kManagerClassPath[] = "/quorSPTIService/CD_Manager";
inline constexpr const char kRomClassPath[] = "/quorSPTIService/CD_Rom";
inline constexpr const char kManagerPath[] = "/quorSPTIService/Manager";
inline constexpr const char kRomFolder[] = "/quorSPTIService/Rom";

inline constexpr const char kClassFactoryInterface[] = "quorSPTIService.IClassFactory";
inline constexpr const char kUnknownInterface[] = "quorSPTIService.IUnknown";

// "quorSPTIService." followed by the interface's name in the type library.
std::string InterfaceName(const TypeDescription& iface);

// I4 i, I2 n, UI4 u, UI2 q, UI1 y, VARIANT_BOOL n, BSTR s, VARIANT (qv),
// interface references o, CDDB_QueryItem (ssssn), CDDB_Site (sssssni).
std::string_view WireSignature(ParamType type);

// The values a caller sends: each parameter SentByCaller, in table order.
std::string InSignature(const MethodInfo& method);
// The reply: i (the status) followed by each parameter ReturnedToCaller.
std::string OutSignature(const MethodInfo& method);

// The method of `iface` with exactly this D-Bus member name; null when none.
const MethodInfo* FindMember(const TypeDescription& iface, std::string_view member);

}  // namespace quor::dbus
