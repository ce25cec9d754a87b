#pragma once
// The registration entries of the two published classes, the application
// identifier and the type library, written into and removed from the tree
// under HKEY_CLASSES_ROOT. Each function is one step of the host's
// registration switches and returns its status.
#include <string_view>

#include "platform/registry_tree.h"
#include "automation/status.h"

namespace quor {

// The service name (also the display name, the event-log identity and the
// message-box caption).
inline constexpr std::string_view kServiceName = "quorSPTIService";

// "AppID\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", whose value "LocalService"
// makes the host start as a service.
std::string AppIdKey();
inline constexpr std::string_view kLocalServiceValue = "LocalService";

// For each class, the drive class first: the ProgID keys and the CLSID key
// (the CLSID key and its Programmable key rebuilt from nothing), then the
// type library with its two dual interfaces. `modulePath` is the program's
// full path without quotes; E_INVALIDARG when it is empty.
HRESULT RegisterAutomationClasses(platform::RegistryTree& tree, std::string_view modulePath);

// Removes what RegisterAutomationClasses wrote; HKEY_CLASSES_ROOT\CLSID,
// TypeLib and Interface stay.
HRESULT UnregisterAutomationClasses(platform::RegistryTree& tree);

// Register mode writes the AppID key and AppID\quorSPTIService.EXE; removal
// mode deletes both, leaving HKEY_CLASSES_ROOT\AppID.
HRESULT UpdateAppIdEntries(platform::RegistryTree& tree, bool registerEntries);

// Whether the type library is registered: what dispatch needs before it can
// load the library.
bool IsTypeLibraryRegistered(const platform::RegistryTree& tree);

}  // namespace quor
