/*
 * Builds introspection documents by appending text to one string. Each public function starts with
 * Open, which writes the doctype, opens the root node and adds the standard interfaces; it then
 * adds its own interfaces or child nodes and closes the root itself. For an object, Method turns
 * each type-library row into a method element, with Arg and Annotation writing the pieces below
 * it. Nothing is kept between calls.
 */
#include "dbus/dbus_interface_xml.h"

#include <string_view>

#include "dbus/dbus_signatures.h"

namespace quor::dbus {
namespace {

constexpr std::string_view kDoctype =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

// The two interfaces every node answers (sd-bus answers Peer itself).
constexpr std::string_view kStandardInterfaces =
    " <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "  <method name=\"Ping\"/>\n"
    "  <method name=\"GetMachineId\">\n"
    "   <arg type=\"s\" name=\"machine_uuid\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\">\n"
    "   <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n";

constexpr std::string_view kUnknownInterfaceXml =
    " <interface name=\"quorSPTIService.IUnknown\">\n"
    "  <method name=\"Release\">\n"
    "   <annotation name=\"quorSPTIService.HelpString\" value=\"drops one reference this connection holds\"/>\n"
    "   <arg name=\"count\" type=\"u\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n";

// Works character by character, so an ampersand it has just written is not escaped again: R&B
// becomes R&amp;B. An apostrophe passes unchanged, which is enough because the attribute values
// here stand in double quotes.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the value is escaped. The name goes in as it is, so it must already be fit for an
// attribute.
void Annotation(std::string& xml, std::string_view indent, std::string_view name, std::string_view value) {
  xml += indent;
  xml += "<annotation name=\"";
  xml += name;
  xml += "\" value=\"";
  xml += Escape(value);
  xml += "\"/>\n";
}

void Arg(std::string& xml, std::string_view name, std::string_view type, std::string_view direction,
         std::string_view declared) {
  xml += "   <arg name=\"";
  xml += name;
  xml += "\" type=\"";
  xml += type;
  xml += "\" direction=\"";
  xml += direction;
  // Without a declared type the element closes itself; with one it has to stay open to hold the
  // annotation.
  if (declared.empty()) {
    xml += "\"/>\n";
    return;
  }
  xml += "\">\n";
  Annotation(xml, "    ", kDeclaredTypeAnnotation, declared);
  xml += "   </arg>\n";
}

void Method(std::string& xml, const MethodInfo& method) {
  xml += "  <method name=\"";
  xml += method.name;
  xml += "\">\n";
  Annotation(xml, "   ", kDispIdAnnotation, std::to_string(method.dispid));
  Annotation(xml, "   ", kHelpStringAnnotation, method.HelpString());
  // A parameter for which both SentByCaller and ReturnedToCaller hold is listed twice, here as an
  // in argument and again after the status as an out argument.
  for (const ParamInfo& p : method.Params())
    if (p.SentByCaller()) Arg(xml, p.name, WireSignature(p.type), "in", p.DeclaredType());
  Arg(xml, "status", "i", "out", "HRESULT");
  for (const ParamInfo& p : method.Params())
    if (p.ReturnedToCaller()) Arg(xml, p.name, WireSignature(p.type), "out", p.DeclaredType());
  xml += "  </method>\n";
}

// Leaves the node element open: the caller must add the closing tag, or the document is not well
// formed.
std::string Open() {
  std::string xml(kDoctype);
  xml += "<node>\n";
  xml += kStandardInterfaces;
  return xml;
}

}  // namespace

std::string IntrospectObject(const TypeDescription& iface) {
  std::string xml = Open();
  xml += kUnknownInterfaceXml;
  xml += " <interface name=\"" + InterfaceName(iface) + "\">\n";
  Annotation(xml, "  ", kGuidAnnotation, iface.guid.ToString());
  Annotation(xml, "  ", kHelpStringAnnotation, iface.docString);
  for (const MethodInfo& method : iface.methods) Method(xml, method);
  xml += " </interface>\n</node>\n";
  return xml;
}

std::string IntrospectClassObject(const TypeDescription& coclass) {
  std::string xml = Open();
  xml += " <interface name=\"quorSPTIService.IClassFactory\">\n";
  Annotation(xml, "  ", kGuidAnnotation, coclass.guid.ToString());
  Annotation(xml, "  ", kHelpStringAnnotation, coclass.docString);
  xml += "  <method name=\"CreateInstance\">\n";
  Annotation(xml, "   ", kHelpStringAnnotation, "gives an object of the class (the one manager; a new drive object)");
  Arg(xml, "status", "i", "out", "HRESULT");
  // The empty declared type leaves out the type annotation.
  Arg(xml, "object", "o", "out", {});
  xml += "  </method>\n";
  xml += "  <method name=\"LockServer\">\n";
  Annotation(xml, "   ", kHelpStringAnnotation, "takes or drops one lock on the server for this connection");
  Arg(xml, "lock", "b", "in", {});
  Arg(xml, "status", "i", "out", "HRESULT");
  xml += "  </method>\n";
  xml += " </interface>\n</node>\n";
  return xml;
}

std::string IntrospectFolder(const std::vector<std::string>& children) {
  std::string xml = Open();
  // The attribute is written without Annotation here, so the name has to be escaped on the spot.
  for (const std::string& child : children) xml += " <node name=\"" + Escape(child) + "\"/>\n";
  xml += "</node>\n";
  return xml;
}

}  // namespace quor::dbus
