// The program run as a service, with the test in the service manager's
// place: it owns the notification socket, reads what the service reports
// and sends the stop request.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <vector>

#include "host/host_fixture.h"
#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "platform/unique_fd.h"
#include "support/wait_until.h"

// Spawns the built program with an environment made by hand and follows its life through a
// datagram socket. SetUp registers the service and binds the socket, Spawn starts the child,
// NextNotification takes one report at a time in the order they were sent, and WaitForExit
// collects the exit status. The process id is shared by these steps and tells TearDown whether a
// child is still left to end. The last test needs no child and calls WinMain directly.
extern char** environ;

namespace quor::testing {
namespace {

const std::string kProgram = QUOR_BINARY_DIR "/host/quorSPTIService";

class ServiceMode : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The child reads this registration, so it must exist before Spawn and name the program that
    // is really built.
    ASSERT_EQ(MakeModule(kProgram)->RegisterServer(true), S_OK);
    notifyPath_ = dir_ + "/notify";
    // Datagrams keep their boundaries, so one recv returns exactly one notification even when
    // several are waiting. The close-on-exec flag keeps the child from inheriting the test's end.
    notify_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(notify_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than the field: the zeroed structure then supplies the
    // terminating zero after the copied characters.
    ASSERT_LT(notifyPath_.size(), sizeof address.sun_path);
    notifyPath_.copy(address.sun_path, notifyPath_.size());
    ASSERT_EQ(::bind(notify_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    // This ends a child that a failed test left running. The check matters because kill with -1
    // would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    HostFixture::TearDown();
  }

  // Starts the program with the test's store and root, and a notification
  // socket when `withNotifySocket`.
  void Spawn(bool withNotifySocket) {
    std::vector<std::string> env = {"QUORSPTI_REGISTRY=" + RegistryPath(), "QUORSPTI_INSTALL_ROOT=" + InstallRoot(),
                                    "QUORSPTI_BUS=none", "QUORSPTI_SOCKET=" + dir_ + "/direct.sock",
                                    "QUORSPTI_DRIVES=", "PATH=/usr/bin:/bin"};
    if (withNotifySocket) env.push_back("NOTIFY_SOCKET=" + notifyPath_);
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must not grow after this loop; that is why
    // NOTIFY_SOCKET is added before it.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = kProgram;
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }

  // The next notification, or "" when none came within the time.
  std::string NextNotification(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd fd{notify_.Get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1) return "";
    char buffer[4096];
    const ssize_t n = ::recv(notify_.Get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  // The result keeps three outcomes apart: an exit status from 0 to 255, a negative signal number
  // such as -9 for SIGKILL, and -1000 when the child did not end in time.
  int WaitForExit() {
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1000;
    // The child has been reaped and its number may be reused, so TearDown must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string notifyPath_;
  platform::UniqueFd notify_;
  pid_t pid_ = -1;
};

TEST_F(ServiceMode, ReportsReadyStopsOnTheStopRequestAndExits) {
  Spawn(true);
  EXPECT_EQ(NextNotification(), "STATUS=Starting");
  EXPECT_EQ(NextNotification(), "READY=1\nSTATUS=Running");
  // A reload request is not one the service takes: it goes on running.
  ASSERT_EQ(::kill(pid_, SIGHUP), 0);
  EXPECT_EQ(NextNotification(std::chrono::milliseconds(300)), "");
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(NextNotification(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(NextNotification(), "STATUS=Stopped");
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceMode, QuitSPTIServiceAnswersAndStopsWithoutAStopPending) {
  Spawn(true);
  EXPECT_EQ(NextNotification(), "STATUS=Starting");
  ASSERT_EQ(NextNotification(), "READY=1\nSTATUS=Running");
  std::string error;
  // Spawn returns while the program is still starting, so the connection is made only after
  // READY=1 has come.
  const auto connection = dbus::ServerConnection::ToSocket(dir_ + "/direct.sock", &error);
  ASSERT_TRUE(connection) << error;
  ComPtr<ICD_Manager> manager;
  ASSERT_EQ(dbus::ManagerProxy::Create(connection, &manager), S_OK) << connection->LastError();
  EXPECT_EQ(manager->QuitSPTIService(), S_OK);
  // A STOPPING=1 report would arrive before this one and fail the comparison.
  EXPECT_EQ(NextNotification(), "STATUS=Stopped");
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceMode, StartedByHandItCannotReachTheDispatcher) {
  Spawn(false);
  // An exit status carries only the low eight bits: 1063 is 1024 + 39, so the test sees 39.
  EXPECT_EQ(WaitForExit(), host::kErrorFailedServiceControllerConnect & 0xFF);
  EXPECT_EQ(NextNotification(std::chrono::milliseconds(100)), "");
}

TEST_F(ServiceMode, InProcessTheErrorIs1063) {
  const char* saved = std::getenv("NOTIFY_SOCKET");
  // The value is copied because the pointer from getenv need not stay valid once the variable is
  // removed.
  const std::string value = saved ? saved : "";
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(MakeModule(kProgram)->WinMain(kProgram), 1063);
  if (saved) ::setenv("NOTIFY_SOCKET", value.c_str(), 1);
}

}  // namespace
}  // namespace quor::testing
