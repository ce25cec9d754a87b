// QUORSPTI_BUS and QUORSPTI_SOCKET, and the defaults of each run mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "dbus/dbus_settings.h"

namespace quor::dbus {
namespace {

// The process's settings with only `runtime` as XDG_RUNTIME_DIR.
platform::Settings WithRuntime(std::optional<std::string> runtime) {
  // Only the runtime folder is set here; nullopt stands for a variable that is not set, which is
  // different from an empty text.
  platform::Settings settings;
  settings.xdgRuntimeDir = std::move(runtime);
  return settings;
}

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
    // Starts at the opposite of the expected answer, so a Parse that leaves the flag unwritten
    // fails the row.
    bool valid = !c.valid;
    const BusChoice choice = BusChoice::Parse(c.text, &valid);
    EXPECT_EQ(valid, c.valid) << c.text;
    // The kind is compared for accepted texts only; the kNone in the two refused rows just fills
    // the field.
    if (valid) {
      EXPECT_EQ(choice.kind, c.kind) << c.text;
    }
  }
}

TEST(DBusSettingsTest, EachModeHasItsDefaults) {
  platform::Settings settings = WithRuntime("/nonexistent-runtime");
  std::string error;
  const DBusSettings service = ServerSettings(ServerMode::kService, settings, &error);
  // A service uses the system bus and a fixed socket under /run, even though a runtime folder is
  // set.
  EXPECT_EQ(service.bus.kind, BusChoice::Kind::kSystem);
  EXPECT_FALSE(service.busRequired);
  EXPECT_EQ(service.socketPath, "/run/quorSPTIService/direct.sock");
  const DBusSettings local = ServerSettings(ServerMode::kLocalServer, settings, &error);
  EXPECT_EQ(local.bus.kind, BusChoice::Kind::kNone);  // no session bus runs here
  EXPECT_EQ(local.socketPath, "/nonexistent-runtime/quorSPTIService.sock");
  EXPECT_EQ(error, "");
  {
    // The copy differs from the settings above in the session address alone, and that turns kNone
    // into kSession.
    platform::Settings withSession = settings;
    withSession.sessionBusAddress = "unix:path=/x";
    EXPECT_EQ(ServerSettings(ServerMode::kLocalServer, withSession, &error).bus.kind, BusChoice::Kind::kSession);
  }
  // With no runtime folder the socket goes into a folder under /tmp that carries the user id: uid
  // 1000 gives /tmp/quorSPTIService-1000/direct.sock.
  EXPECT_EQ(ServerSettings(ServerMode::kLocalServer, WithRuntime(std::nullopt), &error).socketPath,
            "/tmp/quorSPTIService-" + std::to_string(::getuid()) + "/direct.sock");
}

TEST(DBusSettingsTest, TheVariablesOverrideTheDefaults) {
  std::string error;
  {
    platform::Settings settings;
    settings.bus = "unix:path=/tmp/b";
    settings.socket = "none";
    const DBusSettings s = ServerSettings(ServerMode::kService, settings, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kAddress);
    EXPECT_EQ(s.bus.address, "unix:path=/tmp/b");
    // A bus named by the variable must be reachable, while the service's default bus is optional.
    EXPECT_TRUE(s.busRequired);
    // The word none for the socket comes out as an empty path.
    EXPECT_EQ(s.socketPath, "");
  }
  {
    platform::Settings settings;
    settings.bus = "none";
    settings.socket = "/tmp/s/direct.sock";
    const DBusSettings s = ServerSettings(ServerMode::kService, settings, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kNone);
    EXPECT_EQ(s.socketPath, "/tmp/s/direct.sock");
  }
  {
    platform::Settings settings;
    settings.bus = "sometimes";
    const DBusSettings s = ServerSettings(ServerMode::kService, settings, &error);
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kSystem);  // the default, with a word about it
    // A filled error does not mean the settings are unusable: they come back complete, with the
    // default in place of the bad word.
    EXPECT_NE(error.find("sometimes"), std::string::npos);
  }
  {
    // Empty is as good as unset.
    platform::Settings settings = WithRuntime("/r");
    settings.bus = "";
    settings.socket = "";
    const DBusSettings s = ServerSettings(ServerMode::kLocalServer, settings, &error);
    // This kNone is the local server's default when no session address is known.
    EXPECT_EQ(s.bus.kind, BusChoice::Kind::kNone);
    EXPECT_FALSE(s.busRequired);
    EXPECT_EQ(s.socketPath, "/r/quorSPTIService.sock");
  }
}

}  // namespace
}  // namespace quor::dbus
