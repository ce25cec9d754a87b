// The real server (quorSPTIService, registered as a local server) on an
// emulated drive, serving on a private session bus daemon and on its direct
// socket at once, called by the C++ proxy, busctl and gdbus both ways.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "rip_processes.h"
#include "support/emulated_disc.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;
using dbus::BusChoice;
using dbus::ManagerProxy;
using dbus::ProxyPath;
using dbus::ServerConnection;

// dbus-daemon --session --fork: its address and pid from its first two lines.
class SessionBusDaemon {
 public:
  // With --fork the command ends while the daemon runs on in the background. So pclose returns
  // soon, and the destructor has to end the daemon by its pid.
  SessionBusDaemon() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = std::string(line, std::strcspn(line, "\r\n"));
    // atoi gives 0 for a line that is no number, which Running() treats like the initial -1.
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
  }
  ~SessionBusDaemon() {
    // The check matters: kill with 0 would signal the whole process group of the test, and with -1
    // every process it may signal.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  // A copy would send the signal a second time, perhaps to another process that has been given the
  // pid since.
  SessionBusDaemon(const SessionBusDaemon&) = delete;
  SessionBusDaemon& operator=(const SessionBusDaemon&) = delete;

  const std::string& Address() const { return address_; }
  bool Running() const { return pid_ > 0 && !address_.empty(); }

 private:
  std::string address_;
  int pid_ = -1;
};

class DBusEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // After a skip the test body does not run but TearDown does, which is why that one asks
    // whether there is a server.
    if (!bus_.Running()) GTEST_SKIP() << "dbus-daemon could not be started";
    fs::create_directories(run_);
    fs::permissions(run_, fs::perms::owner_all);
    RunOptions options;
    options.environment = Environment_();
    // Registration runs to its end before the server starts, and both get the same environment, so
    // they use the same registry file.
    const RunResult registered = RunProgram({ProgramPath("host/quorSPTIService"), "/RegServer"}, options);
    ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    server_.emplace(std::vector<std::string>{ProgramPath("host/quorSPTIService")}, Environment_(),
                    folder_.Path() / "server.log");
    // A started process is not yet a server that answers; the tests may connect once the socket
    // exists.
    ASSERT_TRUE(WaitForPath(socket_, std::chrono::seconds(10))) << "the server did not open its socket";
  }

  void TearDown() override {
    if (server_) server_->Stop();
  }

  Environment Environment_() const {
    // Files go below the scratch folder, the bus is the private one and the host names are the
    // loopback address, so that a run stays apart from the user's own session and settings.
    return {{"QUORSPTI_REGISTRY", (folder_.Path() / "registry.reg").string()},
            {"QUORSPTI_INSTALL_ROOT", (folder_.Path() / "root").string()},
            {"QUORSPTI_DRIVES", "D=" + disc_.DriveMapSource()},
            {"QUORSPTI_BUS", bus_.Address()},
            {"QUORSPTI_SOCKET", socket_.string()},
            {"QUORSPTI_BOOTSTRAP_HOST", "127.0.0.1"},
            {"QUORSPTI_DEFAULT_CDDB_HOST", "127.0.0.1"},
            {"XDG_DATA_HOME", (folder_.Path() / "data").string()},
            {"HOME", folder_.Path().string()}};
  }

  std::string SocketAddress() const { return "unix:path=" + socket_.string(); }

  std::shared_ptr<ServerConnection> Connect(bool viaBus) {
    std::string error;
    auto connection = viaBus ? ServerConnection::ToBus({BusChoice::Kind::kAddress, bus_.Address()}, &error)
                             : ServerConnection::ToSocket(socket_.string(), &error);
    // A function with a result cannot use ASSERT, so the callers check the connection again before
    // they use it.
    EXPECT_TRUE(connection) << error;
    return connection;
  }

  // busctl or gdbus with `args`, to the server at `address`.
  static RunResult Tool(std::vector<std::string> args) {
    RunOptions options;
    // A tool that gets no answer is ended after this time and does not hang the test.
    options.timeLimit = std::chrono::seconds(30);
    return RunProgram(args, options);
  }

  // The order of these members counts. run_ and socket_ are initialised from the ones above them,
  // and destruction runs backwards, so the server goes before its folder is removed and its bus is
  // ended.
  SessionBusDaemon bus_;
  TemporaryDirectory folder_;
  fs::path run_ = folder_.Path() / "run";
  fs::path socket_ = run_ / "direct.sock";
  EmulatedDisc disc_{{.audioTracks = 2, .trackFrames = 300}};
  std::optional<BackgroundProcess> server_;
};

TEST_F(DBusEndToEnd, TheProxyListsAndReadsTheDriveBothWays) {
  // One server serves both rounds, so the second also shows that the first client left it usable.
  for (const bool viaBus : {false, true}) {
    SCOPED_TRACE(viaBus ? "through the bus" : "through the direct socket");
    auto connection = Connect(viaBus);
    ASSERT_TRUE(connection);
    ComPtr<ICD_Manager> manager;
    ASSERT_EQ(ManagerProxy::Create(connection, &manager), S_OK);
    ASSERT_EQ(manager->InitManager(), S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(manager->GetNumCDRomDevices(&count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<ICD_Rom> rom;
    ASSERT_EQ(manager->GetCDRomDeviceFromDriveLetter(BString::FromUtf8("D"), rom.Put()), S_OK);
    ASSERT_TRUE(rom);
    BString product;
    EXPECT_EQ(rom->GetProductID(&product), S_OK);
    // Compares 14 characters, the length of the name, because a SCSI product field is 16 wide and
    // may be padded.
    EXPECT_EQ(product.ToUtf8().substr(0, 14), "VIRTUAL CD-ROM");

    Variant data, info;
    // 255 frames starting at frame 20, that is 20 to 274, or 255 * 2352 = 599760 bytes in one
    // reply.
    ASSERT_EQ(rom->Read(0, 255, 20, &data, &info), S_OK);
    ASSERT_EQ(data.Array().Count(0), 255u * 2352);
    // Compared frame by frame, so a failure names its frame: f = 254 looks at byte 597408 of the
    // data and at frame 274 of the image.
    for (std::uint32_t f = 0; f < 255; ++f)
      ASSERT_EQ(std::memcmp(data.Array().Bytes().data() + f * 2352, disc_.Image().Frame(20 + f).data(), 2352), 0)
          << "frame " << f;
    std::uint16_t length = 0;
    std::uint8_t first = 0, last = 0;
    Variant tracks;
    EXPECT_EQ(rom->ReadTableOfContents(&length, &first, &last, &tracks), kStatusDone);
    EXPECT_EQ(last, 2);
  }
}

TEST_F(DBusEndToEnd, BusctlAndGdbusCallTheServerBothWays) {
  // The proxy holds the manager and a drive, so their paths stay reachable
  // between the tools' short connections.
  auto connection = Connect(false);
  ComPtr<ICD_Manager> manager;
  ASSERT_EQ(ManagerProxy::Create(connection, &manager), S_OK);
  ASSERT_EQ(manager->InitManager(), S_OK);
  ComPtr<ICD_Rom> rom;
  ASSERT_EQ(manager->GetCDRomDeviceAt(0, rom.Put()), S_OK);
  // The object was obtained over the socket, yet its path is used on the bus as well: both ways
  // lead to the same objects.
  const std::string path = ProxyPath(rom.Get());
  ASSERT_FALSE(path.empty());

  for (const std::string& address : {SocketAddress(), bus_.Address()}) {
    SCOPED_TRACE(address);
    const std::string busctlAddress = "--address=" + address;
    RunResult r = Tool({"/usr/bin/busctl", busctlAddress, "call", "quorSPTIService.Server", "/quorSPTIService/CD_Manager",
                        "quorSPTIService.IClassFactory", "CreateInstance"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // busctl prints the signature before the values: i is the HRESULT, here 0, and o the path of
    // the new object.
    EXPECT_NE(r.out.find("io 0 \"/quorSPTIService/Manager\""), std::string::npos) << r.out;

    r = Tool({"/usr/bin/busctl", busctlAddress, "call", "quorSPTIService.Server", path, "quorSPTIService.ICD_Rom",
              "GetDriveLetter"});
    EXPECT_NE(r.out.find("is 0 \"D\""), std::string::npos) << r.out << r.err;

    // The signature nii announces a 16-bit and two 32-bit integers. As in the proxy's Read, the
    // count comes second and the start third, so this reads one frame at 0.
    r = Tool({"/usr/bin/busctl", busctlAddress, "call", "quorSPTIService.Server", path, "quorSPTIService.ICD_Rom", "Read", "nii",
              "0", "1", "0"});
    // rfind from position 0 tests how the text starts. Each (qv) is a variant with its type number
    // in front: 8209 is 0x2011, an array (0x2000) of unsigned bytes (0x11), followed by the 2352
    // bytes of one frame.
    EXPECT_EQ(r.out.rfind("i(qv)(qv) 0 8209 ay 2352 ", 0), 0u) << r.out.substr(0, 80) << r.err;

    r = Tool({"/usr/bin/busctl", busctlAddress, "introspect", "quorSPTIService.Server", path});
    EXPECT_NE(r.out.find(".Read"), std::string::npos) << r.out << r.err;
    r = Tool({"/usr/bin/busctl", busctlAddress, "introspect", "--xml-interface", "quorSPTIService.Server", path});
    EXPECT_NE(r.out.find("<annotation name=\"quorSPTIService.DispId\" value=\"60\"/>"), std::string::npos) << r.err;

    // Wrong on purpose: the method takes a number, and a string must be refused rather than
    // converted.
    r = Tool({"/usr/bin/busctl", busctlAddress, "call", "quorSPTIService.Server", "/quorSPTIService/Manager",
              "quorSPTIService.ICD_Manager", "GetCDRomDeviceAt", "s", "0"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Invalid arguments 's'"), std::string::npos) << r.err;

    r = Tool({"/usr/bin/gdbus", "call", "--address", address, "--dest", "quorSPTIService.Server", "--object-path", path,
              "--method", "quorSPTIService.ICD_Rom.GetVendor"});
    // The closing quote is left out of the search, so that padding after the vendor's name does
    // not matter.
    EXPECT_NE(r.out.find("(0, 'QUORSPTI"), std::string::npos) << r.out << r.err;

    r = Tool({"/usr/bin/gdbus", "call", "--address", address, "--dest", "quorSPTIService.Server", "--object-path", path,
              "--method", "quorSPTIService.ICD_Rom.GetTrackLength", "1"});
    // 300 is the trackFrames value of the emulated disc. gdbus writes the type out, so this also
    // pins the result as unsigned.
    EXPECT_NE(r.out.find("(0, uint32 300)"), std::string::npos) << r.out << r.err;

    r = Tool({"/usr/bin/gdbus", "introspect", "--address", address, "--dest", "quorSPTIService.Server", "--object-path", path});
    EXPECT_NE(r.out.find("@quorSPTIService.DispId(\"60\")"), std::string::npos) << r.out.substr(0, 400) << r.err;

    // No object has this path, so the call must fail with the standard D-Bus error and not with a
    // status from the server.
    r = Tool({"/usr/bin/gdbus", "call", "--address", address, "--dest", "quorSPTIService.Server", "--object-path",
              "/quorSPTIService/Rom/999", "--method", "quorSPTIService.ICD_Rom.GetVendor"});
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.UnknownObject"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(DBusEndToEnd, QuitSPTIServiceAnswersThenTheServerEnds) {
  auto connection = Connect(true);
  ComPtr<ICD_Manager> manager;
  ASSERT_EQ(ManagerProxy::Create(connection, &manager), S_OK);
  // The S_OK has to arrive before the process goes away; a server that ended first would leave the
  // call without a reply.
  EXPECT_EQ(manager->QuitSPTIService(), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return !server_->Running(); }, std::chrono::seconds(5)));
  // The server has ended by itself at this point, and 0 asks for a regular exit.
  EXPECT_EQ(server_->Stop(), 0);
}

// A client's references keep the local server alive; once the last client
// has gone without releasing (its connection closed), the server ends after
// its idle time of 5 s and its exit pause of 1 s.
TEST_F(DBusEndToEnd, TheServerLivesWhileAClientHoldsAndEndsAfterTheLastOneLeft) {
  auto connection = Connect(false);
  std::string path;
  // Starts at -1 so that a status the call did not fill in cannot pass for S_OK.
  HRESULT status = -1;
  ASSERT_EQ(connection->CreateInstance(true, &path, &status), S_OK);
  ASSERT_EQ(status, S_OK);
  // Another client takes a reference and leaves without a word.
  const RunResult r = Tool({"/usr/bin/busctl", "--address=" + bus_.Address(), "call", "quorSPTIService.Server",
                            "/quorSPTIService/CD_Manager", "quorSPTIService.IClassFactory", "CreateInstance"});
  // That client has already exited, so its connection is closed while its reference was not
  // released.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Past the idle time and the exit pause, the holder keeps the server: it must
  // not end in that time (the wait stops early, and fails, if it does).
  EXPECT_FALSE(WaitUntil([&] { return !server_->Running(); }, std::chrono::milliseconds(6500)));

  connection.reset();  // the holder goes away without releasing, too
  // Taken after the connection was closed, so the measured time can be slightly shorter than the
  // server's own.
  const auto left = std::chrono::steady_clock::now();
  // The result is not needed, as the next check asks the server directly. 12 s is twice the 6 s
  // expected.
  WaitUntil([&] { return !server_->Running(); }, std::chrono::seconds(12));
  const auto after = std::chrono::steady_clock::now() - left;
  EXPECT_FALSE(server_->Running());
  // Idle time and exit pause add up to 6 s; half a second is allowed for the late start of the
  // measurement. Ending sooner would mean that one of the two was skipped.
  EXPECT_GE(after, std::chrono::milliseconds(5500));
}

}  // namespace
}  // namespace quor::testing
