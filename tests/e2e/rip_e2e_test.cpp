// The ripping client end to end: the real server (quorSPTIService) on
// emulated drives, the real client (quor-rip) over its direct socket or a
// private bus daemon, a loopback CDDB server, and the files that come out.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "rip_processes.h"
#include "support/cddb_server.h"
#include "support/cddb_replies.h"
#include "support/emulated_disc.h"
#include "support/image_run.h"
#include "support/sound_file_reader.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Bytes in one raw CD audio frame: 588 stereo samples of 16 bits, 4 bytes each.
constexpr std::size_t kFrame = 2352;
// A track of disc holds 600 frames, 8 seconds at 75 frames a second, so its audio is 600 * 2352 =
// 1,411,200 bytes.
constexpr std::uint32_t kTrackFrames = 600;
// In bytes. It goes into the drive map of E and also bounds the search for the shift, so the two
// have to stay the same number.
constexpr std::int64_t kJitter = 256;

using Audio = testing::SoundFileContents;
Audio ReadAudio(const fs::path& file) { return testing::ReadSoundFile(file); }

// File names in `folder`, sorted because a directory iterator promises no order. A folder that
// does not exist gives an empty list, not an exception, so a test may ask about a folder the
// client never made.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test calls StartServer once and then runs the client through Client. Whether `bus` is set
// tells Client which transport was chosen, so nothing else has to be passed along.
class RipEndToEnd : public ::testing::Test {
 protected:
  enum class Transport { Socket, Bus };

  // D: a steady drive, E: the same disc on a jittery drive, F: a disc whose
  // third track is data.
  void StartServer(Transport transport = Transport::Socket) {
    // The direct socket lies in this folder, so the folder has to exist before the server starts.
    // It also serves as XDG_RUNTIME_DIR, which by convention only its owner may enter.
    fs::create_directories(run, ec);
    fs::permissions(run, fs::perms::owner_all, ec);
    Environment environment = Common();
    // D and E are made from the same image, so the rips of both can be compared with disc.Image().
    environment["QUORSPTI_DRIVES"] = "D=" + disc.DriveMapSource() + ";E=" +
                                     disc.DriveMapSource("jitter=" + std::to_string(kJitter) + ",seed=5") +
                                     ";F=" + mixed.DriveMapSource();
    // One transport is given an address and the other is set to "none", so a test cannot pass by
    // way of the transport it does not mean to cover.
    if (transport == Transport::Bus) {
      bus.emplace(folder.Path());
      environment["QUORSPTI_BUS"] = bus->Address();
      environment["QUORSPTI_SOCKET"] = "none";
    } else {
      environment["QUORSPTI_BUS"] = "none";
      environment["QUORSPTI_SOCKET"] = socket.string();
    }
    // A local server runs only once registered (in this test's own registry
    // and install root).
    RunOptions registration;
    // The registration gets the same environment as the server below; with another registry or
    // root the server would not find itself registered.
    registration.environment = environment;
    const RunResult registered = RunProgram({ProgramPath("host/quorSPTIService"), "-RegServer"}, registration);
    ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
    server.emplace(std::vector<std::string>{ProgramPath("host/quorSPTIService")}, environment,
                   folder.Path() / "server.log");
    // Held for the whole test, so the local server does not end between two
    // runs of the client.
    std::string error;
    // One attempt to connect and to create the manager proxy. Early attempts may fail because the
    // server has not opened its socket or joined the bus yet; `error` is there for the message if
    // no attempt succeeds.
    const auto comeUp = [&] {
      connection = transport == Transport::Bus
                       ? dbus::ServerConnection::ToBus({dbus::BusChoice::Kind::kAddress, bus->Address()}, &error)
                       : dbus::ServerConnection::ToSocket(socket.string(), &error);
      if (connection) dbus::ManagerProxy::Create(connection, &holder);
      return static_cast<bool>(holder);
    };
    // Tries every 50 ms for up to 10 seconds. The result is not looked at here, as the assertion
    // on `holder` below covers it.
    WaitUntil(comeUp, std::chrono::seconds(10), std::chrono::milliseconds(50));
    // A failed ASSERT leaves only this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(holder) << "the server did not come up: " << error;
  }

  // Shared by the server, its registration and the client. The paths all lie in the test's own
  // temporary folder and the hosts are loopback, so the user's settings and the network stay out
  // of the test.
  Environment Common() const {
    return {{"QUORSPTI_REGISTRY", (folder.Path() / "registry.reg").string()},
            {"QUORSPTI_INSTALL_ROOT", (folder.Path() / "root").string()},
            {"QUORSPTI_BOOTSTRAP_HOST", "127.0.0.1"},
            {"QUORSPTI_DEFAULT_CDDB_HOST", "127.0.0.1"},
            {"XDG_RUNTIME_DIR", run.string()},
            {"XDG_DATA_HOME", (folder.Path() / "data").string()},
            {"HOME", folder.Path().string()}};
  }

  // The proxy goes before the connection it was created on, and both go while the server still
  // runs. `server` is empty when StartServer failed early or was not called.
  ~RipEndToEnd() override {
    holder.Reset();
    connection.reset();
    if (server) server->Stop();
  }

  // quor-rip with `args`, reaching the server as StartServer set it up.
  RunResult Client(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), ProgramPath("tools/quor-rip"));
    // emplace keeps an entry that is already there, so a variable the test set in `options` wins
    // over the common one. QUORSPTI_SOCKET is the exception: it is assigned below in either case.
    for (const auto& [name, value] : Common()) options.environment.emplace(name, value);
    if (bus) {
      // Inserted right after the program's path, so --bus stands before the subcommand: quor-rip
      // --bus ADDRESS rip ...
      args.insert(args.begin() + 1, {"--bus", bus->Address()});
      options.environment["QUORSPTI_SOCKET"] = "none";
    } else {
      options.environment["QUORSPTI_SOCKET"] = socket.string();
    }
    return RunProgram(args, options);
  }

  std::string Cddb() const { return "127.0.0.1:" + std::to_string(cddb.Port()); }

  // Declared first because the paths below are built from it, and so destroyed last, after the
  // processes that write into it have ended.
  TemporaryDirectory folder;
  fs::path run = folder.Path() / "run";
  fs::path socket = run / "direct.sock";
  fs::path out = folder.Path() / "out";
  EmulatedDisc disc{{.audioTracks = 3, .trackFrames = kTrackFrames}};
  // Two audio tracks and then the data track, so the data track is number 3 and the disc has no
  // track 4. The error cases count on both.
  EmulatedDisc mixed{{.audioTracks = 2, .trackFrames = 300, .dataTrack = true}};
  CddbServer cddb;
  // Declared before `server`, so it is destroyed after it and the daemon outlives the server
  // connected to it.
  std::optional<PrivateBus> bus;
  std::optional<BackgroundProcess> server;
  std::shared_ptr<dbus::ServerConnection> connection;
  ComPtr<ICD_Manager> holder;
  std::error_code ec;
};

// A jittery drive may begin reading some bytes off, but the client has to join its reads without a
// gap or a repeat. The rip of E may therefore be shifted as a whole, while that of D has to match
// from byte 0.
TEST_F(RipEndToEnd, SteadyDriveGivesExactlyTheImageAndJitteryDriveOneContiguousRun) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  for (const char* drive : {"D", "E"}) {
    const fs::path target = out / drive;
    const RunResult result = Client({"rip", "-d", drive, "--no-lookup", "-f", "wav", "-o", target.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Names(target), (std::vector<std::string>{"Track 01.wav", "Track 02.wav", "Track 03.wav"}));
    Bytes whole;
    for (const char* name : {"Track 01.wav", "Track 02.wav", "Track 03.wav"}) {
      const Audio audio = ReadAudio(target / name);
      EXPECT_EQ(audio.audio.size(), kTrackFrames * kFrame) << name;
      // The tracks are joined before comparing, so samples lost or doubled at a track boundary
      // show up as well as those inside a track.
      whole.insert(whole.end(), audio.audio.begin(), audio.audio.end());
    }
    if (std::string(drive) == "D") {
      EXPECT_TRUE(whole == ImageRun(disc.Image(), 0, whole.size())) << "the steady drive's rip is not the image";
      continue;
    }
    std::optional<std::int64_t> shift;
    // Tries each shift from -256 to 256 in steps of 4 bytes, one stereo sample, which makes 129
    // candidates, and stops at the first that fits the whole rip. A rip whose shift changed midway
    // fits none of them.
    for (std::int64_t s = -kJitter; s <= kJitter && !shift; s += 4)
      if (whole == ImageRun(disc.Image(), s, whole.size())) shift = s;
    EXPECT_TRUE(shift.has_value()) << "the jittery drive's rip is not one contiguous run of the image";
  }
}

// Checks the two places a title ends up in: the tag keeps it as it is, while the file name must
// not contain its slash.
TEST_F(RipEndToEnd, NamesFromCddbLandInTheFlacTagsAndFileNames) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // A lookup takes two requests, and the answers are queued in that order: first the query with
  // its match, then the read of the entry.
  cddb.Answer(CddbReply::Http(200, kOneMatch));
  cddb.Answer(CddbReply::Http(200, kEntry));
  const RunResult result = Client({"rip", "--cddb-server", Cddb(), "-o", out.string(), "1-2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const fs::path album = out / "The Artist - The Album";
  // "Second/Song" becomes "Second-Song" here, since a slash would otherwise name a subfolder. Only
  // tracks 1 and 2 were asked for, so there is no third file.
  EXPECT_EQ(Names(album), (std::vector<std::string>{"01 - First Song.flac", "02 - Second-Song.flac"}));
  const Audio second = ReadAudio(album / "02 - Second-Song.flac");
  ASSERT_TRUE(second.opened);
  EXPECT_EQ(second.artist, "The Artist");
  EXPECT_EQ(second.album, "The Album");
  EXPECT_EQ(second.title, "Second/Song");
  EXPECT_EQ(second.track, "2");
  // Track 2 starts 600 frames into the image, at byte 1,411,200, and is as long as that. No shift
  // is allowed for, as no -d was given and the steady drive is expected.
  EXPECT_TRUE(second.audio == ImageRun(disc.Image(), kTrackFrames * kFrame, kTrackFrames * kFrame));
  EXPECT_NE(result.out.find((album / "02 - Second-Song.flac").string()), std::string::npos) << result.out;
}

// The same list of two matches is answered once by --pick and once by a number typed on standard
// input, each time with a different choice.
TEST_F(RipEndToEnd, SeveralMatchesPickedOnTheCommandLineOrOnStandardInput) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  cddb.Answer(CddbReply::Http(200, kTwoMatches));
  cddb.Answer(CddbReply::Http(200, kEntry));
  RunResult result = Client({"rip", "--cddb-server", Cddb(), "--pick", "2", "-o", out.string(), "3"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The entry served is the same one as in the test before, where the artist was "The Artist".
  // Artist and album thus follow the match that was picked, and the title comes from the entry.
  const Audio third = ReadAudio(out / "Right Artist - Right Album" / "03 - Third.flac");
  EXPECT_EQ(third.artist, "Right Artist");
  EXPECT_EQ(third.title, "Third");

  // Asked again, the person types the number.
  cddb.Answer(CddbReply::Http(200, kTwoMatches));
  cddb.Answer(CddbReply::Http(200, kEntry));
  RunOptions typed;
  typed.input = "1\n";
  // The first run has already looked this disc up, so --refresh is what makes the client ask the
  // server again and use the two answers just queued.
  result = Client({"lookup", "--refresh", "--cddb-server", Cddb()}, typed);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("The CDDB server offered 2 matches:\n"
                            "  1. rock 0c01a202: Wrong Artist / Wrong Album\n"
                            "  2. jazz 0c01a2ff: Right Artist / Right Album\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Artist:  Wrong Artist\n"), std::string::npos) << result.out;
  // The last request is the read of the chosen entry, and it has to carry the category and disc id
  // of match 1, not those of match 2.
  EXPECT_NE(RequestBody(cddb.LastRequest()).find("cmd=cddb+read+rock+0c01a202"), std::string::npos);
}

// Exit codes covered here: 2 for bad arguments, 3 for no server, 4 for no such drive, 5 for no
// disc, 6 for a track that cannot be ripped and 8 for a file that cannot be written.
TEST_F(RipEndToEnd, ErrorsAreSentencesWithTheirOwnExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Runs before StartServer and calls RunProgram itself, because Client would replace this socket
  // path with the fixture's own.
  RunOptions noServer;
  noServer.environment["QUORSPTI_SOCKET"] = (folder.Path() / "nothing.sock").string();
  const RunResult none = RunProgram({ProgramPath("tools/quor-rip"), "list"}, noServer);
  EXPECT_EQ(none.exitCode, 3) << none.err;
  EXPECT_TRUE(none.err.starts_with("quor-rip: ")) << none.err;

  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string unused = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const Case cases[] = {
      {"no such drive", {"rip", "-d", "G"}, 4, "quor-rip: There is no CD-ROM drive G:.\n"},
      {"data track", {"rip", "-d", "F", "--no-lookup", "3"}, 6,
       "quor-rip: Track 3 is a data track; only audio tracks can be ripped.\n"},
      {"no such track", {"rip", "-d", "F", "--no-lookup", "4"}, 6,
       "quor-rip: The disc has no track 4 (it has tracks 1 to 3).\n"},
      {"bad track list", {"rip", "1-x"}, 2,
       "quor-rip: '1-x' is not a list of track numbers and ranges such as 1,3,5-7.\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Client(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    // Standard error is compared whole, so an extra line of output fails the case too.
    EXPECT_EQ(result.err, c.message) << c.name;
  }

  // The ejected state lives in the server, which `holder` keeps running, so the next client
  // process finds the drive empty until the load below.
  ASSERT_EQ(Client({"eject", "-d", "F"}).exitCode, 0);
  RunResult result = Client({"rip", "-d", "F"});
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_EQ(result.err, "quor-rip: There is no disc in drive F:.\n");
  ASSERT_EQ(Client({"load", "-d", "F"}).exitCode, 0);

  // The CDDB server cannot be reached: the rip goes on without names.
  result = Client({"rip", "--cddb-server", unused, "-o", out.string(), "--flat", "1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("the CDDB server could not be reached"), std::string::npos) << result.err;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"Track 01.flac"}));

  // A file that cannot be written whole: an error, and nothing left behind.
  RunOptions small;
  // The limit applies to the client process alone. The track is 1,411,200 bytes before
  // compression, so its FLAC file is expected to pass 100,000 bytes. Going past RLIMIT_FSIZE also
  // raises SIGXFSZ, which ends a process by default, so exit code 8 shows that the client outlives
  // the signal.
  small.fileSizeLimit = 100000;
  const fs::path full = folder.Path() / "full";
  result = Client({"rip", "--no-lookup", "-o", full.string(), "2"}, small);
  EXPECT_EQ(result.exitCode, 8) << result.err;
  EXPECT_EQ(result.err, "quor-rip: Cannot write '" + (full / "Track 02.flac").string() + "': File too large.\n");
  // The message is evaluated only when the check fails, and then the list has an entry, so front()
  // is valid.
  EXPECT_TRUE(Names(full).empty()) << Names(full).front();
}

// The same client commands with the bus as the only transport, ending in a rip from the jittery
// drive.
TEST_F(RipEndToEnd, RipThroughAPrivateBusDaemon) {
  ASSERT_NO_FATAL_FAILURE(StartServer(Transport::Bus));
  const RunResult list = Client({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("F: QUORSPTI, VIRTUAL CD-ROM"), std::string::npos) << list.out;
  // Across processes CanReadCDEMedia hands nothing back ([in] VARIANT_BOOL*).
  const RunResult info = Client({"info", "-d", "D"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("  Reads CD-RW discs                            not reported\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  Reads CD-R discs                             yes\n"), std::string::npos) << info.out;
  const RunResult result = Client({"rip", "-d", "E", "--no-lookup", "-f", "wav", "-o", out.string(), "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio second = ReadAudio(out / "Track 02.wav");
  EXPECT_EQ(second.audio.size(), kTrackFrames * kFrame);
  bool contiguous = false;
  // Track 2 alone: its run may start up to 256 bytes before or after byte 1,411,200 of the image.
  for (std::int64_t s = -kJitter; s <= kJitter && !contiguous; s += 4)
    contiguous = second.audio == ImageRun(disc.Image(), std::int64_t{kTrackFrames} * kFrame + s, second.audio.size());
  EXPECT_TRUE(contiguous);
}

}  // namespace
}  // namespace quor::testing
