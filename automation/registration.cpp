/*
 * Writes and removes the registry entries through which clients find the two classes, their type
 * library and their dual interfaces. RegisterAutomationClasses writes the class keys first and the
 * library and interface keys after them; UnregisterAutomationClasses deletes them again, and both
 * build their paths from the same tables and key helpers. The AppID entries are separate:
 * UpdateAppIdEntries adds or removes them, although each class key already names that AppID.
 * IsTypeLibraryRegistered looks only at the library's file entry.
 */
#include "automation/registration.h"

#include <string>

#include "automation/guid.h"
#include "automation/type_library.h"

namespace quor {
namespace {

// One row per published class; clsid refers to a constant with static storage, so the reference
// stays valid for the whole run.
struct ClassEntry {
  std::string_view name;          // CD_Rom
  const Guid& clsid;
  std::string_view friendlyName;  // CCD_Rom Object
};

// The drive class is registered first.
const ClassEntry kClasses[] = {
    {"CD_Rom", CLSID_CD_Rom, "CCD_Rom Object"},
    {"CD_Manager", CLSID_CD_Manager, "CCD_Manager Object"},
};

// The platform's proxy for dual interfaces, which marshals through the type
// library.
constexpr std::string_view kTypeLibMarshaler = "{00020424-0000-0000-C000-000000000046}";

// The name without a version; callers add ".1" for the versioned one.
std::string ProgId(const ClassEntry& entry) { return std::string(kServiceName) + "." + std::string(entry.name); }

std::string ClsidKey(const ClassEntry& entry) { return platform::JoinKey("CLSID", entry.clsid.ToString()); }

std::string TypeLibVersionKey() { return platform::JoinKey(platform::JoinKey("TypeLib", LIBID_quorSPTIService.ToString()), "1.0"); }

// The locale and system kind under which the library's file is recorded:
// locale 0x409 in hex, system kind 32-bit Windows.
std::string TypeLibFileKey() { return platform::JoinKey(platform::JoinKey(TypeLibVersionKey(), "409"), "win32"); }

const TypeDescription* const kDualInterfaces[] = {&ICD_ManagerDescription(), &ICD_RomDescription()};

// Cuts at the last slash: "/opt/app/host" gives "/opt/app", "/host" keeps its root as "/", and a
// bare "host" gives ".".
std::string DirectoryOf(std::string_view path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

void RegisterClass(platform::RegistryTree& tree, const ClassEntry& entry, std::string_view modulePath) {
  const std::string progId = ProgId(entry);
  const std::string versionedProgId = progId + ".1";
  const std::string clsid = entry.clsid.ToString();
  const std::string appId = APPID_quorSPTIService.ToString();

  // Both ProgIDs lead to the CLSID, and CurVer leads from the plain one to the versioned one.
  // These keys are overwritten in place, not deleted first.
  tree.SetValue(versionedProgId, "", entry.friendlyName);
  tree.SetValue(platform::JoinKey(versionedProgId, "CLSID"), "", clsid);
  tree.SetValue(progId, "", entry.friendlyName);
  tree.SetValue(platform::JoinKey(progId, "CLSID"), "", clsid);
  tree.SetValue(platform::JoinKey(progId, "CurVer"), "", versionedProgId);

  // The CLSID key is rebuilt from nothing each time, so no stale entry of
  // an earlier registration survives under it.
  const std::string key = ClsidKey(entry);
  // Must come before every write below this key, the AppID value included, since it takes the
  // whole subtree.
  tree.DeleteTree(key);
  tree.SetValue(key, "", entry.friendlyName);
  tree.SetValue(platform::JoinKey(key, "ProgID"), "", versionedProgId);
  tree.SetValue(platform::JoinKey(key, "VersionIndependentProgID"), "", progId);
  tree.CreateKey(platform::JoinKey(key, "Programmable"));
  const std::string localServer = platform::JoinKey(key, "LocalServer32");
  // The quotes keep a path with spaces together as one command.
  tree.SetValue(localServer, "", "\"" + std::string(modulePath) + "\"");
  tree.SetValue(localServer, "ThreadingModel", "apartment");
  tree.SetValue(key, "AppID", appId);
  tree.SetValue(platform::JoinKey(key, "TypeLib"), "", LIBID_quorSPTIService.ToString());
}

void RegisterTypeLibrary(platform::RegistryTree& tree, std::string_view modulePath) {
  const TypeLibraryDescription& library = TypeLibrary();
  const std::string versionKey = TypeLibVersionKey();
  tree.SetValue(versionKey, "", library.helpString);
  tree.SetValue(platform::JoinKey(versionKey, "FLAGS"), "", "0");
  tree.SetValue(platform::JoinKey(versionKey, "HELPDIR"), "", DirectoryOf(modulePath));
  // This is the value IsTypeLibraryRegistered reads back.
  tree.SetValue(TypeLibFileKey(), "", modulePath);
  for (const TypeDescription* iface : kDualInterfaces) {
    const std::string key = platform::JoinKey("Interface", iface->guid.ToString());
    tree.SetValue(key, "", iface->name);
    tree.SetValue(platform::JoinKey(key, "ProxyStubClsid"), "", kTypeLibMarshaler);
    tree.SetValue(platform::JoinKey(key, "ProxyStubClsid32"), "", kTypeLibMarshaler);
    tree.SetValue(platform::JoinKey(key, "TypeLib"), "", library.guid.ToString());
    tree.SetValue(platform::JoinKey(key, "TypeLib"), "Version", "1.0");
  }
}

}  // namespace

std::string AppIdKey() { return platform::JoinKey("AppID", APPID_quorSPTIService.ToString()); }

HRESULT RegisterAutomationClasses(platform::RegistryTree& tree, std::string_view modulePath) {
  // Refused before the first write, so an empty path leaves the tree untouched.
  if (modulePath.empty()) return E_INVALIDARG;
  for (const ClassEntry& entry : kClasses) RegisterClass(tree, entry, modulePath);
  RegisterTypeLibrary(tree, modulePath);
  return S_OK;
}

// Needs no module path, as the keys depend only on the tables and GUIDs; the AppID entries stay in
// place.
HRESULT UnregisterAutomationClasses(platform::RegistryTree& tree) {
  for (const ClassEntry& entry : kClasses) {
    const std::string progId = ProgId(entry);
    tree.DeleteTree(progId + ".1");
    tree.DeleteTree(progId);
    tree.DeleteTree(ClsidKey(entry));
  }
  // The library's own entries go; its GUID's key goes with them once
  // nothing else (another version) is left under it.
  tree.DeleteTree(TypeLibVersionKey());
  const std::string libraryKey = platform::JoinKey("TypeLib", LIBID_quorSPTIService.ToString());
  // Both checks are needed: a remaining subkey, or a value on the key itself, keeps it.
  if (!tree.HasSubKeys(libraryKey) && tree.Values(libraryKey).empty()) tree.DeleteTree(libraryKey);
  for (const TypeDescription* iface : kDualInterfaces) tree.DeleteTree(platform::JoinKey("Interface", iface->guid.ToString()));
  return S_OK;
}

HRESULT UpdateAppIdEntries(platform::RegistryTree& tree, bool registerEntries) {
  // Keyed by the service name with ".EXE" added, this entry leads to the AppID GUID.
  const std::string exeKey = platform::JoinKey("AppID", std::string(kServiceName) + ".EXE");
  if (registerEntries) {
    tree.SetValue(AppIdKey(), "", kServiceName);
    tree.SetValue(exeKey, "AppID", APPID_quorSPTIService.ToString());
  } else {
    tree.DeleteTree(AppIdKey());
    tree.DeleteTree(exeKey);
  }
  return S_OK;
}

bool IsTypeLibraryRegistered(const platform::RegistryTree& tree) {
  const auto path = tree.GetValue(TypeLibFileKey(), "");
  // A missing value and an empty path both count as not registered; whether the file exists is not
  // checked.
  return path && !path->empty();
}

}  // namespace quor
