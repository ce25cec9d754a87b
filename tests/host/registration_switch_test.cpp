// The registration switches of the program: the registry entries, the
// service installation and the bus's files, as each switch leaves them.
#include <systemd/sd-daemon.h>

#include "host/host_fixture.h"
#include "platform/atomic_file.h"

namespace quor::testing {
namespace {

// Runs the program's registration switches inside the test process against the fixture's own
// registry store and install root, then compares what they leave there with exact text. A module
// comes from MakeModule, where a test may give it another program path, and is driven by a whole
// command line through WinMain or directly through RegisterServer. The steps of one test build on
// each other: what one registration wrote is what the next one has to replace or remove. The error
// stream collects text over several runs, so a test that checks it twice empties it in between.
class RegistrationSwitches : public HostFixture {
 protected:
  // An empty optional means the value is absent. That tells the two registrations apart: the
  // service form sets LocalService to the service's name, the local-server form leaves no such
  // value.
  std::optional<std::string> LocalService() const { return Registry().GetValue(AppIdKey(), "LocalService"); }
};

TEST_F(RegistrationSwitches, RegServerRegistersALocalServer) {
  auto module = MakeModule();
  EXPECT_EQ(module->WinMain("/opt/quor/quorSPTIService /RegServer"), S_OK);
  const platform::RegistryTree tree = Registry();
  EXPECT_EQ(tree.GetValue("CLSID\\{6D6FDB57-1A25-4714-8787-5358D1C935C8}\\LocalServer32", ""),
            "\"/opt/quor/quorSPTIService\"");
  EXPECT_EQ(tree.GetValue(AppIdKey(), ""), "quorSPTIService");
  EXPECT_FALSE(LocalService());
  EXPECT_TRUE(IsTypeLibraryRegistered(tree));
  // The whole text is compared, down to the last newline, so an added or reordered line fails the
  // test too.
  EXPECT_EQ(ReadFile(Paths().sessionActivation),
            "[D-BUS Service]\nName=quorSPTIService.Server\nExec=\"/opt/quor/quorSPTIService\"\n");
  EXPECT_FALSE(platform::FileExists(UnitPath()));
  EXPECT_FALSE(platform::FileExists(Paths().systemActivation));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RegistrationSwitches, RegisteringTwiceLeavesTheSameEntries) {
  auto module = MakeModule();
  ASSERT_EQ(module->RegisterServer(false), S_OK);
  const std::string once = ReadFile(RegistryPath());
  ASSERT_EQ(module->RegisterServer(false), S_OK);
  // Comparing the complete file also catches a key written twice or entries that change their
  // order.
  EXPECT_EQ(ReadFile(RegistryPath()), once);
}

TEST_F(RegistrationSwitches, ServiceInstallsTheUnitAndTheSystemBusFiles) {
  // The command line below names the program without a folder, yet the files carry this path: it
  // comes from the module's settings, not from the first word of the command line. The space shows
  // why the path is quoted, since unquoted it would read as the program /opt/quor with an
  // argument.
  auto module = MakeModule("/opt/quor 1/quorSPTIService");
  ASSERT_EQ(module->WinMain("quorSPTIService -Service"), S_OK);
  EXPECT_EQ(LocalService(), "quorSPTIService");
  EXPECT_EQ(ReadFile(UnitPath()),
            "[Unit]\nDescription=quorSPTIService\nRequires=dbus.service\nAfter=dbus.service\n\n"
            "[Service]\nType=notify\nExecStart=\"/opt/quor 1/quorSPTIService\"\n");
  EXPECT_EQ(ReadFile(Paths().systemActivation),
            "[D-BUS Service]\nName=quorSPTIService.Server\nExec=\"/opt/quor 1/quorSPTIService\"\nUser=root\n"
            "SystemdService=quorSPTIService.service\n");
  const std::string policy = ReadFile(Paths().systemPolicy);
  // The first two patterns span a line break, so they tie each allow rule to the policy it belongs
  // to; the last two only look for the group's section.
  for (const char* rule : {"<policy user=\"root\">\n    <allow own=\"quorSPTIService.Server\"/>",
                           "<policy group=\"sudo\">\n    <allow send_destination=\"quorSPTIService.Server\"/>",
                           "<policy group=\"wheel\">", "<policy group=\"cdrom\">"}) {
    EXPECT_NE(policy.find(rule), std::string::npos) << rule;
  }
  // A service is not started by the session bus.
  EXPECT_FALSE(platform::FileExists(Paths().sessionActivation));
  EXPECT_TRUE(module->IsInstalled());
}

TEST_F(RegistrationSwitches, ServiceTwiceReinstallsAndRegServerRemovesTheService) {
  auto module = MakeModule();
  ASSERT_EQ(module->RegisterServer(true), S_OK);
  // Mark the unit: the second run must write it anew.
  ASSERT_EQ(platform::WriteFileAtomically(UnitPath(), "old", 0644), 0);
  ASSERT_EQ(module->RegisterServer(true), S_OK);
  // The marker is gone, so an existing unit file does not make the installation skip the writing.
  EXPECT_NE(ReadFile(UnitPath()), "old");
  EXPECT_EQ(LocalService(), "quorSPTIService");

  // Going back to a local server has to take away the unit, both system bus files and the
  // LocalService value, and bring the session bus file.
  ASSERT_EQ(module->RegisterServer(false), S_OK);
  EXPECT_FALSE(module->IsInstalled());
  EXPECT_FALSE(platform::FileExists(Paths().systemActivation));
  EXPECT_FALSE(platform::FileExists(Paths().systemPolicy));
  EXPECT_TRUE(platform::FileExists(Paths().sessionActivation));
  EXPECT_FALSE(LocalService());
}

TEST_F(RegistrationSwitches, UnregServerRemovesEverythingButClsidAndAppId) {
  auto module = MakeModule();
  ASSERT_EQ(module->RegisterServer(true), S_OK);
  // Both switches are given, and the removal wins: had /RegServer acted as well, the session bus
  // file checked below would exist.
  EXPECT_EQ(module->WinMain("quorSPTIService /UnregServer /RegServer"), S_OK);
  EXPECT_EQ(Registry().Keys(), (std::vector<std::string>{"AppID", "CLSID", "Interface", "TypeLib"}));
  for (const std::string& path :
       {UnitPath(), Paths().sessionActivation, Paths().systemActivation, Paths().systemPolicy}) {
    EXPECT_FALSE(platform::FileExists(path)) << path;
  }
  // Without an AppID key, there is nothing to start and nothing to remove.
  EXPECT_EQ(module->WinMain("quorSPTIService"), 2);
  EXPECT_EQ(err_.str(), "quorSPTIService: The registry " + RegistryPath() +
                            " holds no registration of quorSPTIService; run quorSPTIService -RegServer (or -Service) "
                            "first\n");
  err_.str("");
  // The same missing registration gives two forms of result. A plain start returns the bare code
  // 2, while -UnregServer returns it wrapped as an HRESULT, 0x80070002.
  EXPECT_EQ(module->WinMain("quorSPTIService -UnregServer"), HresultFromWin32(2));
  EXPECT_EQ(err_.str(), "quorSPTIService: The registry " + RegistryPath() +
                            " holds no registration of quorSPTIService to remove\n");
}

TEST_F(RegistrationSwitches, AStartWithoutRegistrationEndsWithTheRegistryError) {
  EXPECT_EQ(MakeModule()->WinMain("quorSPTIService"), 2);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RegistrationSwitches, AProgramPathTheTextFormsCannotCarryIsRefused) {
  EXPECT_EQ(MakeModule("")->RegisterServer(false), E_INVALIDARG);
  // A line break would end the ExecStart or Exec line early and turn the rest of the path into a
  // line of its own.
  EXPECT_EQ(MakeModule("/opt/a\nb")->RegisterServer(true), E_INVALIDARG);
  // A path longer than the installation takes fails the installation.
  EXPECT_EQ(MakeModule("/" + std::string(300, 'p'))->RegisterServer(true), E_FAIL);
  EXPECT_FALSE(platform::FileExists(UnitPath()));
}

TEST_F(RegistrationSwitches, InstallAndRemovalFailuresShowTheirMessageBoxesAndFail) {
  // A file where the unit's directory belongs: the unit cannot be written.
  std::filesystem::create_directories(InstallRoot() + "/etc");
  // Folders cannot be created below a regular file, so this blocks the unit's path whatever rights
  // the test runs with.
  std::ofstream(InstallRoot() + "/etc/systemd") << "not a directory\n";
  auto module = MakeModule();
  EXPECT_EQ(module->WinMain("quorSPTIService -Service"), E_FAIL);
  EXPECT_EQ(err_.str(), "quorSPTIService: Could not start service\n");

  // A unit that cannot be deleted fails the removal that "RegServer" starts with.
  std::filesystem::remove(InstallRoot() + "/etc/systemd");
  // The unit's path becomes a folder with an entry in it, which cannot be deleted like a file or
  // an empty folder. The blocking file had to go first, or this call would fail as well.
  std::filesystem::create_directories(UnitPath() + "/held");
  err_.str("");
  EXPECT_EQ(module->WinMain("quorSPTIService -RegServer"), E_FAIL);
  EXPECT_EQ(err_.str(), "quorSPTIService: Could not delete service\n");
}

TEST_F(RegistrationSwitches, WithoutAServiceManagerTheServiceCannotBeInstalled) {
  // sd_booted gives a positive number only when systemd is the running init, and zero or a
  // negative error otherwise, so an error does not skip the test.
  if (sd_booted() > 0) GTEST_SKIP() << "systemd runs here; the test would install a real unit";
  host::HostSettings settings = Settings();
  // With an empty root the module addresses the machine itself instead of the test's folder, hence
  // the check above.
  settings.installRoot.clear();
  host::CquorSPTIServiceModule module(std::move(settings));
  EXPECT_FALSE(module.Install());
  EXPECT_EQ(err_.str(), "quorSPTIService: Could not open Service Manager\n");
  // With no service manager nothing is installed, so removing succeeds.
  EXPECT_TRUE(module.Uninstall());
}

}  // namespace
}  // namespace quor::testing
