// A service checks every caller before a call runs: on the direct socket by
// the peer's credentials, on the bus by the daemon's GetConnectionCredentials.
// The callers are gdbus runs under other identities (setpriv), so these
// tests need root; they are skipped otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "in_process_server.h"
#include "dbus/caller_credentials.h"
#include "platform/user_groups.h"

namespace quor::testing {
namespace {

using dbus::BusChoice;
using dbus::DBusSettings;
using dbus::ServerMode;

struct ShellRun {
  int exitCode = -1;
  std::string output;
};

ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* out = ::popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(out);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// CD_Manager's CreateInstance, called with gdbus as uid nobody with `group` as
// its only group (none: -1). gdbus shows the whole D-Bus error.
ShellRun CreateManagerAs(const std::string& address, int group) {
  std::string identity = "setpriv --reuid=65534 --regid=65534 ";
  identity += group >= 0 ? "--groups=" + std::to_string(group) + " " : "--clear-groups ";
  return Shell(identity + "gdbus call --address " + address +
               " --dest quorSPTIService.Server --object-path /quorSPTIService/CD_Manager"
               " --method quorSPTIService.IClassFactory.CreateInstance");
}

class ServiceModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as other users";
    const auto cdrom = platform::GroupId("cdrom");
    if (!cdrom) GTEST_SKIP() << "the system has no group cdrom";
    cdrom_ = *cdrom;
    // Others must reach into the test's folder to reach the socket.
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
    process_ = UseEmulatedDrive(disc_);
  }

  // The service's rule, as the host gives it: root, or a member of cdrom.
  InProcessServer::CallerRule Rule() const {
    return [cdrom = cdrom_](uid_t uid, std::span<const gid_t> groups) {
      return uid == 0 || std::find(groups.begin(), groups.end(), cdrom) != groups.end();
    };
  }

  TemporaryDirectory folder_;
  EmulatedDisc disc_{{.audioTracks = 1, .trackFrames = 150}};
  std::unique_ptr<EmulatedDriveProcess> process_;
  gid_t cdrom_ = 0;
};

TEST_F(ServiceModeTest, TheDirectSocketAdmitsGroupCdromAndRefusesOthers) {
  DBusSettings settings;
  settings.socketPath = (folder_.Path() / "run" / "direct.sock").string();
  InProcessServer server(ServerMode::kService, settings, Rule());
  ASSERT_EQ(server.Error(), "");
  struct stat st {};
  ASSERT_EQ(::stat(settings.socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, cdrom_);

  const std::string address = "unix:path=" + settings.socketPath;
  const ShellRun member = CreateManagerAs(address, static_cast<int>(cdrom_));
  EXPECT_EQ(member.exitCode, 0) << member.output;
  EXPECT_NE(member.output.find("/quorSPTIService/Manager"), std::string::npos) << member.output;

  // The file's mode keeps others out; opened up, the server's own check
  // still refuses them, and nothing runs.
  const ShellRun locked = CreateManagerAs(address, -1);
  EXPECT_NE(locked.exitCode, 0) << locked.output;
  ASSERT_EQ(::chmod(settings.socketPath.c_str(), 0666), 0);
  ASSERT_EQ(::chmod((folder_.Path() / "run").c_str(), 0755), 0);
  const ShellRun other = CreateManagerAs(address, -1);
  EXPECT_NE(other.exitCode, 0) << other.output;
  EXPECT_NE(other.output.find("AccessDenied: Only root and the members"), std::string::npos) << other.output;
}

// The direct socket answers for the bus driver: a client asking for its own
// uid gets the one the kernel gave for the socket's peer, not the server's.
TEST_F(ServiceModeTest, TheDirectSocketTellsAClientItsOwnUid) {
  DBusSettings settings;
  settings.socketPath = (folder_.Path() / "run" / "direct.sock").string();
  InProcessServer server(ServerMode::kService, settings, Rule());
  ASSERT_EQ(server.Error(), "");
  // The first connection is ":1.1".
  const ShellRun own = Shell("setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(cdrom_) +
                             " busctl --address=unix:path=" + settings.socketPath +
                             " call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus"
                             " GetConnectionUnixUser s :1.1");
  EXPECT_EQ(own.exitCode, 0) << own.output;
  EXPECT_EQ(own.output, "u 65534\n");
}

TEST_F(ServiceModeTest, OnTheBusTheDaemonsCredentialsDecide) {
  // A bus that admits every user, on a socket everyone can reach.
  const std::string socket = (folder_.Path() / "bus").string();
  const std::string config = (folder_.Path() / "bus.conf").string();
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << socket
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
  PrivateBus bus(config);
  if (!bus.Running()) GTEST_SKIP() << "dbus-daemon could not be started";
  ::chmod(socket.c_str(), 0777);
  DBusSettings settings;
  settings.bus = BusChoice{BusChoice::Kind::kAddress, bus.Address()};
  settings.busRequired = true;
  InProcessServer server(ServerMode::kService, settings, Rule());
  ASSERT_EQ(server.Error(), "");

  const ShellRun member = CreateManagerAs(bus.Address(), static_cast<int>(cdrom_));
  EXPECT_EQ(member.exitCode, 0) << member.output;
  EXPECT_NE(member.output.find("/quorSPTIService/Manager"), std::string::npos) << member.output;
  const ShellRun other = CreateManagerAs(bus.Address(), -1);
  EXPECT_NE(other.exitCode, 0) << other.output;
  EXPECT_NE(other.output.find("AccessDenied: Only root and the members"), std::string::npos) << other.output;
}

}  // namespace
}  // namespace quor::testing
