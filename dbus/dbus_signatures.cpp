/*
 * Derives D-Bus names and signatures from type-library rows, so that the table alone decides what
 * a method looks like on the bus.
 */
#include "dbus/dbus_signatures.h"

namespace quor::dbus {

std::string InterfaceName(const TypeDescription& iface) { return "quorSPTIService." + std::string(iface.name); }

// These strings must match the containers that dbus_values.cpp opens and enters; change both
// together.
std::string_view WireSignature(ParamType type) {
  switch (type) {
    case ParamType::I4: return "i";
    case ParamType::I2: return "n";
    case ParamType::UI4: return "u";
    case ParamType::UI2: return "q";
    case ParamType::UI1: return "y";
    case ParamType::VariantBool: return "n";
    case ParamType::BStr: return "s";
    case ParamType::Variant: return "(qv)";
    case ParamType::ICD_RomRef: return "o";
    case ParamType::QueryItem: return "(ssssn)";
    case ParamType::Site: return "(sssssni)";
  }
  return {};
}

// A parameter both sent and returned appears in InSignature and OutSignature alike. A method
// taking an I4 and returning a BSTR has "i" in and "is" out, the leading i being the status.
std::string InSignature(const MethodInfo& method) {
  std::string signature;
  for (const ParamInfo& p : method.Params())
    if (p.SentByCaller()) signature += WireSignature(p.type);
  return signature;
}

std::string OutSignature(const MethodInfo& method) {
  std::string signature = "i";
  for (const ParamInfo& p : method.Params())
    if (p.ReturnedToCaller()) signature += WireSignature(p.type);
  return signature;
}

const MethodInfo* FindMember(const TypeDescription& iface, std::string_view member) {
  for (const MethodInfo& method : iface.methods)
    if (method.name == member) return &method;
  return nullptr;
}

}  // namespace quor::dbus
