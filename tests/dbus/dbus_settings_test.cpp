// QUORSPTI_BUS and QUORSPTI_SOCKET, and the defaults of each run mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "dbus/dbus_settings.h"

namespace quor::dbus {
namespace {

// Sets (or unsets) a variable for the test's duration.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DBusSettingsTest, TheBusVariableNamesABusOrNone) {
  struct Case {
    std::string text;
    bool valid;
    BusChoice::Kind kind;
  };
  const Case cases[] = {
      {"session", true, BusChoice::Kind::kSession},
      {"system", true, BusChoice::Kind::kSystem},
      {"none", true, BusChoice::Kind::kNone},
      {"unix:path=/run/x/bus", true, BusChoice::Kind::kAddress},
      {"unix:abstract=/tmp/dbus-1,guid=0123", true, BusChoice::Kind::kAddress},
      {"Session", false, BusChoice::Kind::kNone},
      {"/run/bus", false, BusChoice::Kind::kNone},
  };
  for (const Case& c : cases) {
    bool valid = !c.valid;
    const BusChoice choice = BusChoice::Parse(c.text, &valid);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (valid) {
      EXPECT_EQ(choice.kind, c.kind) << c.text;
    }
  }
}

TEST(DBusSettingsTest, EachModeHasItsDefaults) {
  ScopedEnv bus("QUORSPTI_BUS", std::nullopt);
  ScopedEnv socket("QUORSPTI_SOCKET", std::nullopt);
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent-runtime");
  std::string error;
  const DBusSettings service = ServerSettingsFromEnvironment(ServerMode::kService, &error);
  EXPECT_EQ(service.bus.kind, BusChoice::Kind::kSystem);
  EXPECT_FALSE(service.busRequired);
  EXPECT_EQ(service.socketPath, "/run/quorSPTIService/direct.sock");
  const DBusSettings local = ServerSettingsFromEnvironment(ServerMode::kLocalServer, &error);
  EXPECT_EQ(local.bus.kind, BusChoice::Kind::kNone);  // no session bus runs here
  EXPECT_EQ(local.socketPath, "/nonexistent-runtime/quorSPTIService.sock");
  EXPECT_EQ(error, "");
  {
    ScopedEnv withSession("DBUS_SESSION_BUS_ADDRESS", "unix:path=/x");
    EXPECT_EQ(ServerSettingsFromEnvironment(ServerMode::kLocalServer, &error).bus.kind, BusChoice::Kind::kSession);
  }
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(ServerSettingsFromEnvironment(ServerMode::kLocalServer, &error).socketPath,
            "/tmp/quorSPTIService-" + std::to_string(::getuid()) + "/direct.sock");
}

TEST(DBusSettingsTest, TheVariablesOverrideTheDefaults) {
  std::string error;
  {
    ScopedEnv bus("QUORSPTI_BUS", "unix:path=/tmp/b");
    ScopedEnv socket("QUORSPTI_SOCKET", "none");
    const DBusSettings s = ServerSettingsFromEnvironment(ServerMode::kService, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kAddress);
    EXPECT_EQ(s.bus.address, "unix:path=/tmp/b");
    EXPECT_TRUE(s.busRequired);
    EXPECT_EQ(s.socketPath, "");
  }
  {
    ScopedEnv bus("QUORSPTI_BUS", "none");
    ScopedEnv socket("QUORSPTI_SOCKET", "/tmp/s/direct.sock");
    const DBusSettings s = ServerSettingsFromEnvironment(ServerMode::kService, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kNone);
    EXPECT_EQ(s.socketPath, "/tmp/s/direct.sock");
  }
  {
    ScopedEnv bus("QUORSPTI_BUS", "sometimes");
    const DBusSettings s = ServerSettingsFromEnvironment(ServerMode::kService, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kSystem);  // the default, with a word about it
    EXPECT_NE(error.find("sometimes"), std::string::npos);
  }
}

}  // namespace
}  // namespace quor::dbus
