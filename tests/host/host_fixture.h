/*
 * Gives each host test a temporary directory and points the registry, installation root and data
 * home into it. Settings gathers these paths with the two capturing streams, MakeModule builds a
 * module from them, and the other helpers find or load what the module left. All paths derive from
 * dir_, so they are valid only once SetUp has run.
 */
#pragma once
// A host with its registry store and installation root in a directory of
// its own, and its messages captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "automation/lock_count.h"
#include "automation/registration.h"
#include "host/install_files.h"
#include "host/service_module.h"
#include "manager/cd_manager.h"

namespace quor::testing {

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quor-host-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ResetManagerStateForTesting();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // Whatever holds a module lock must be gone by now; a derived fixture's members are destroyed
    // only after TearDown.
    EXPECT_EQ(ModuleLockCount(), 0);
  }

  host::HostSettings Settings(std::string modulePath = "/opt/quor/quorSPTIService") {
    host::HostSettings settings;
    settings.modulePath = std::move(modulePath);
    settings.registryPath = RegistryPath();
    settings.installRoot = InstallRoot();
    settings.environment = Environment();
    // The module gets pointers to the fixture's streams, so it must not outlive the fixture.
    settings.out = &out_;
    settings.err = &err_;
    return settings;
  }
  std::unique_ptr<host::CquorSPTIServiceModule> MakeModule(std::string modulePath = "/opt/quor/quorSPTIService") {
    return std::make_unique<host::CquorSPTIServiceModule>(Settings(std::move(modulePath)));
  }
  std::string RegistryPath() const { return dir_ + "/registry.reg"; }
  std::string InstallRoot() const { return dir_ + "/root"; }
  host::InstallPaths Paths() const { return host::InstallPaths::For(InstallRoot(), Environment()); }
  // The user's own session file goes under the data directory; keep it here.
  platform::Settings Environment() const {
    platform::Settings environment;
    environment.xdgDataHome = dir_ + "/data";
    return environment;
  }
  std::string UnitPath() const { return InstallRoot() + "/etc/systemd/system/quorSPTIService.service"; }
  platform::RegistryTree Registry() const {
    platform::RegistryTree tree;
    // A failed load marks the test as failed but does not stop it.
    EXPECT_EQ(platform::RegistryStore(RegistryPath()).Load(&tree), 0u);
    return tree;
  }

  std::string dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace quor::testing
