#pragma once
// The introspection XML of the server's objects, written from the type
// library: every method of an interface with its arguments (named as the
// table names them; the reply's first argument is "status"), its DISPID and
// help string as annotations, and each argument's declared type.
#include <string>
#include <vector>

#include "automation/type_library.h"

namespace quor::dbus {

// An object answering `iface` (ICD_Manager or ICD_Rom) and IUnknown.
std::string IntrospectObject(const TypeDescription& iface);

// A class object: IClassFactory, annotated with the class it makes.
std::string IntrospectClassObject(const TypeDescription& coclass);

// A node that only holds others (/quorSPTIService, /quorSPTIService/Rom):
// `children` are the names of the nodes directly below it.
std::string IntrospectFolder(const std::vector<std::string>& children);

// The annotations' names.
inline constexpr const char kDispIdAnnotation[] = "quorSPTIService.DispId";
inline constexpr const char kHelpStringAnnotation[] = "quorSPTIService.HelpString";
inline constexpr const char kDeclaredTypeAnnotation[] = "quorSPTIService.Type";
inline constexpr const char kGuidAnnotation[] = "quorSPTIService.Guid";

}  // namespace quor::dbus
