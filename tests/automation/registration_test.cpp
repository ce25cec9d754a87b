/*
 * Checks what registering, registering again and unregistering leave in a RegistryTree, which each
 * test builds for itself in memory. Registered writes the AppID entries and then the class
 * entries, and three tests start from its tree: one looks entries up, one spoils some and
 * registers again, one takes them out. The last test uses RegistryTree alone, for the rules on
 * keys that the others rely on.
 */
#include "automation/registration.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

// The space in the path matters: LocalServer32 must hold the path in quotes, while the type
// library's win32 entry holds it bare.
constexpr const char* kModule = "/opt/quor dir/quorSPTIService";

// Builds a fully registered tree. It uses EXPECT because gtest's ASSERT needs a function that
// returns void.
platform::RegistryTree Registered() {
  platform::RegistryTree tree;
  EXPECT_EQ(UpdateAppIdEntries(tree, true), S_OK);
  EXPECT_EQ(RegisterAutomationClasses(tree, kModule), S_OK);
  return tree;
}

TEST(Registration, WritesTheClassAndAppIdEntries) {
  const platform::RegistryTree tree = Registered();
  // An empty `value` names the key's default value.
  struct Entry {
    std::string key;
    const char* value;
    const char* data;
  };
  const char* rom = "CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}";
  const char* manager = "CLSID\\{6D6FDB57-1A25-4714-8787-5358D1C935C8}";
  const std::string romKey = rom, managerKey = manager;
  const Entry entries[] = {
      {"quorSPTIService.CD_Rom.1", "", "CCD_Rom Object"},
      {"quorSPTIService.CD_Rom.1\\CLSID", "", "{E63B922E-3965-4BEF-A616-7843ED24DE24}"},
      {"quorSPTIService.CD_Rom", "", "CCD_Rom Object"},
      {"quorSPTIService.CD_Rom\\CLSID", "", "{E63B922E-3965-4BEF-A616-7843ED24DE24}"},
      {"quorSPTIService.CD_Rom\\CurVer", "", "quorSPTIService.CD_Rom.1"},
      {rom, "", "CCD_Rom Object"},
      {(romKey + "\\ProgID"), "", "quorSPTIService.CD_Rom.1"},
      {(romKey + "\\VersionIndependentProgID"), "", "quorSPTIService.CD_Rom"},
      {(romKey + "\\LocalServer32"), "", "\"/opt/quor dir/quorSPTIService\""},
      {(romKey + "\\LocalServer32"), "ThreadingModel", "apartment"},
      {rom, "AppID", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {(romKey + "\\TypeLib"), "", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {"quorSPTIService.CD_Manager.1", "", "CCD_Manager Object"},
      {"quorSPTIService.CD_Manager.1\\CLSID", "", "{6D6FDB57-1A25-4714-8787-5358D1C935C8}"},
      {"quorSPTIService.CD_Manager", "", "CCD_Manager Object"},
      {"quorSPTIService.CD_Manager\\CLSID", "", "{6D6FDB57-1A25-4714-8787-5358D1C935C8}"},
      {"quorSPTIService.CD_Manager\\CurVer", "", "quorSPTIService.CD_Manager.1"},
      {manager, "", "CCD_Manager Object"},
      {(managerKey + "\\ProgID"), "", "quorSPTIService.CD_Manager.1"},
      {(managerKey + "\\VersionIndependentProgID"), "", "quorSPTIService.CD_Manager"},
      {(managerKey + "\\LocalServer32"), "", "\"/opt/quor dir/quorSPTIService\""},
      {(managerKey + "\\LocalServer32"), "ThreadingModel", "apartment"},
      {manager, "AppID", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {(managerKey + "\\TypeLib"), "", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {"AppID\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", "", "quorSPTIService"},
      {"AppID\\quorSPTIService.EXE", "AppID", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {"TypeLib\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}\\1.0", "", "quorSPTIService 1.0 Type Library"},
      {"TypeLib\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}\\1.0\\409\\win32", "", kModule},
      {"Interface\\{BA8B3A86-6475-4006-B272-CE658EC27F07}\\TypeLib", "", "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"},
      {"Interface\\{BDFB5896-6098-49EE-9E16-2010189E2DC3}", "", "ICD_Manager"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.key + " " + e.value);
    // GetValue gives an optional, so an absent entry fails here and is not mistaken for an empty
    // string.
    EXPECT_EQ(tree.GetValue(e.key, e.value), std::optional<std::string>(e.data));
  }
  // Programmable is a bare marker: the key has to exist, and it carries no values.
  EXPECT_TRUE(tree.KeyExists(romKey + "\\Programmable"));
  EXPECT_TRUE(tree.Values(romKey + "\\Programmable").empty());
  EXPECT_FALSE(tree.GetValue("AppID\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", "LocalService"));
  EXPECT_TRUE(IsTypeLibraryRegistered(tree));
  // Names compare without regard to case, as the registry's do.
  EXPECT_TRUE(tree.KeyExists("clsid\\{e63b922e-3965-4bef-a616-7843ed24de24}\\localserver32"));
}

TEST(Registration, RegisteringTwiceLeavesTheSameEntriesAndRebuildsTheClsidKeys) {
  platform::RegistryTree tree = Registered();
  const platform::RegistryTree once = tree;
  // Two kinds of leftover, a subkey and a named value. Writing the usual entries over them would
  // leave both in place, so the comparison with `once` passes only if the class keys are cleared
  // before they are written.
  tree.SetValue("CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}\\InprocServer32", "", "stale");
  tree.SetValue("CLSID\\{6D6FDB57-1A25-4714-8787-5358D1C935C8}", "Stale", "x");
  ASSERT_EQ(UpdateAppIdEntries(tree, true), S_OK);
  ASSERT_EQ(RegisterAutomationClasses(tree, kModule), S_OK);
  EXPECT_TRUE(tree == once);
  EXPECT_EQ(RegisterAutomationClasses(tree, ""), E_INVALIDARG);
}

TEST(Registration, UnregisteringLeavesClsidAndAppIdAndWhatOthersWrote) {
  platform::RegistryTree tree = Registered();
  // A class that belongs to someone else must survive, while the LocalService value sits in the
  // service's own AppID key and must go with it.
  tree.SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "someone else");
  tree.SetValue("AppID\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", "LocalService", "quorSPTIService");
  ASSERT_EQ(UnregisterAutomationClasses(tree), S_OK);
  EXPECT_FALSE(IsTypeLibraryRegistered(tree));
  ASSERT_EQ(UpdateAppIdEntries(tree, false), S_OK);
  // The shared parents stay even when they are empty, and the ProgID keys at the top level are
  // gone.
  EXPECT_EQ(tree.Keys(), (std::vector<std::string>{"AppID", "CLSID", "CLSID\\{00000000-1111-2222-3333-444444444444}",
                                                   "Interface", "TypeLib"}));
  // Removing what is not there is no failure.
  EXPECT_EQ(UnregisterAutomationClasses(tree), S_OK);
  EXPECT_EQ(UpdateAppIdEntries(tree, false), S_OK);
}

// All three keys begin with the text `A\B`, but only `A\B\C` lies below it. In byte order '-' and
// 'B' come before the backslash, so `A\B-sibling` and `A\BB` sort between `A\B` and `A\B\C`; a
// deletion that takes a plain prefix, or one run of sorted keys, would go wrong.
TEST(RegistryTree, DeletingAKeyTakesItsSubtreeOnly) {
  platform::RegistryTree tree;
  tree.SetValue("A\\B\\C", "", "1");
  tree.SetValue("A\\B-sibling", "", "2");
  tree.SetValue("A\\BB", "", "3");
  // Setting a value on `A\B\C` made its parents too.
  EXPECT_TRUE(tree.KeyExists("A"));
  EXPECT_TRUE(tree.HasSubKeys("a\\b"));
  EXPECT_TRUE(tree.DeleteTree("a\\B"));
  // False means that there was nothing to delete. The different case in the call above still found
  // the key.
  EXPECT_FALSE(tree.DeleteTree("A\\B"));
  EXPECT_EQ(tree.Keys(), (std::vector<std::string>{"A", "A\\B-sibling", "A\\BB"}));
  EXPECT_TRUE(tree.DeleteValue("A\\BB", ""));
  EXPECT_FALSE(tree.DeleteValue("A\\BB", ""));
}

}  // namespace
}  // namespace quor
