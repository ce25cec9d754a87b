// The binding on its direct socket, with the real manager and drive objects on
// an emulated drive, called through the C++ proxies and with raw sd-bus calls.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "automation/dispatch.h"
#include "automation/lock_count.h"
#include "cdrom/cd_rom.h"
#include "in_process_server.h"
#include "dbus/dbus_errors.h"
#include "dbus/dbus_proxies.h"
#include "dbus/dbus_signatures.h"
#include "platform/unique_fd.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

using dbus::DBusSettings;
using dbus::ManagerProxy;
using dbus::ProxyPath;
using dbus::RomProxy;
using dbus::ServerConnection;
using dbus::ServerMode;

// Drives the server over its own Unix socket, without a bus daemon, against an emulated drive in
// the test process. The fixture starts one server per test; Connect opens a client, Manager and
// FirstDrive turn it into proxies, and RawCall sends what a proxy would not. The tests go from
// plain calls through refused ones to references, locks, limits and shutdown. Many compare
// ModuleLockCount before and after, since the server's count is visible here, and wait with
// Eventually where the server learns of an event later. The last two tests start servers of their
// own to check the socket file.
constexpr std::uint32_t kTrackFrames = 300;

class DirectSocketTest : public ::testing::Test {
 protected:
  DirectSocketTest() : disc_({.audioTracks = 2, .trackFrames = kTrackFrames}) {
    process_ = UseEmulatedDrive(disc_);
    DBusSettings settings;
    settings.socketPath = (folder_.Path() / "direct.sock").string();
    // Connect needs the path later, and the settings object ends with the constructor.
    socketPath_ = settings.socketPath;
    server_ = std::make_unique<InProcessServer>(ServerMode::kLocalServer, settings);
  }

  // Each call opens a separate connection, which the server counts as a separate client; dropping
  // the last pointer to it closes it.
  std::shared_ptr<ServerConnection> Connect() {
    std::string error;
    auto connection = ServerConnection::ToSocket(socketPath_, &error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }

  ComPtr<ICD_Manager> Manager(const std::shared_ptr<ServerConnection>& connection) {
    ComPtr<ICD_Manager> manager;
    // An EXPECT, because googletest's fatal ASSERT macros work only in functions that return void.
    // On failure the caller gets whatever the pointer holds and has to check it.
    EXPECT_EQ(ManagerProxy::Create(connection, &manager), S_OK);
    return manager;
  }

  // The first drive, after InitManager.
  ComPtr<ICD_Rom> FirstDrive(ICD_Manager& manager) {
    EXPECT_EQ(manager.InitManager(), S_OK);
    ComPtr<ICD_Rom> rom;
    EXPECT_EQ(manager.GetCDRomDeviceAt(0, rom.Put()), S_OK);
    return rom;
  }

  // Waits until the server has handled what another connection did (a
  // disconnect, a release sent without waiting), up to 2 s.
  template <class Condition>
  static bool Eventually(Condition condition) {
    return WaitUntil(condition, std::chrono::seconds(2));
  }

  // The order matters for the end of a test: the server is declared last and so stops first,
  // before the drive, the disc image and the folder with its socket go away.
  TemporaryDirectory folder_;
  EmulatedDisc disc_;
  std::unique_ptr<EmulatedDriveProcess> process_;
  std::string socketPath_;
  std::unique_ptr<InProcessServer> server_;
};

TEST_F(DirectSocketTest, OneManagerForEveryoneAndANewDriveObjectPerRequest) {
  ASSERT_EQ(server_->Error(), "");
  auto first = Connect();
  auto second = Connect();
  const auto a = Manager(first);
  const auto b = Manager(second);
  EXPECT_EQ(ProxyPath(a.Get()), "/quorSPTIService/Manager");
  EXPECT_EQ(ProxyPath(b.Get()), ProxyPath(a.Get()));

  ComPtr<ICD_Rom> x, y;
  // Two requests on one connection give two drive objects, whereas the two connections above share
  // a single manager.
  ASSERT_EQ(RomProxy::Create(first, &x), S_OK);
  ASSERT_EQ(RomProxy::Create(first, &y), S_OK);
  EXPECT_NE(ProxyPath(x.Get()), ProxyPath(y.Get()));
  // rfind with start position 0 can match only at the front, so this tests for a prefix.
  EXPECT_EQ(ProxyPath(x.Get()).rfind("/quorSPTIService/Rom/", 0), 0u);
}

TEST_F(DirectSocketTest, TheManagerListsTheEmulatedDriveAndItsIdentity) {
  auto connection = Connect();
  const auto manager = Manager(connection);
  std::int32_t count = -1;
  ASSERT_EQ(manager->InitManager(), S_OK);
  ASSERT_EQ(manager->GetNumCDRomDevices(&count), S_OK);
  EXPECT_EQ(count, 1);
  ComPtr<ICD_Rom> byLetter;
  // The letter and index 0 name the same drive, which the path comparison further down relies on.
  ASSERT_EQ(manager->GetCDRomDeviceFromDriveLetter(BString::FromUtf8("D"), byLetter.Put()), S_OK);
  ASSERT_TRUE(byLetter);
  BString letter, vendor;
  EXPECT_EQ(byLetter->GetDriveLetter(&letter), S_OK);
  EXPECT_EQ(letter.ToUtf8(), "D");
  EXPECT_EQ(byLetter->GetVendor(&vendor), S_OK);
  EXPECT_EQ(vendor.ToUtf8().substr(0, 8), "QUORSPTI");
  // The same drive handed out twice keeps one path.
  const auto byIndex = FirstDrive(*manager);
  // FirstDrive has run InitManager a second time by now, and the path is still the same.
  EXPECT_EQ(ProxyPath(byIndex.Get()), ProxyPath(byLetter.Get()));
  // An index with no drive gives the null reference, "/".
  ComPtr<ICD_Rom> none;
  // The status is left unchecked here; the null reference is what matters.
  manager->GetCDRomDeviceAt(7, none.Put());
  EXPECT_FALSE(none);
}

TEST_F(DirectSocketTest, ReadHandsBackTheFramesOfTheImage) {
  auto connection = Connect();
  // The manager proxy is a temporary and ends with this statement. The drive proxy holds its own
  // reference and goes on working.
  const auto rom = FirstDrive(*Manager(connection));
  ASSERT_TRUE(rom);
  // From one frame to 255, which is 255 * 2352 = 599760 bytes in a single reply.
  for (const std::int32_t frames : {1, 26, 255}) {
    Variant data, info;
    ASSERT_EQ(rom->Read(0, frames, 10, &data, &info), S_OK) << frames;
    ASSERT_EQ(data.Type(), VT_ARRAY_UI1);
    ASSERT_EQ(data.Array().Dimensions(), 1u);
    ASSERT_EQ(data.Array().Count(0), static_cast<std::size_t>(frames) * 2352);
    for (std::int32_t f = 0; f < frames; ++f) {
      // The read starts at frame 10, so frame f of the reply is frame 10 + f of the image. The
      // highest is 264, still below kTrackFrames.
      const auto expected = disc_.Image().Frame(static_cast<std::uint32_t>(10 + f));
      ASSERT_EQ(std::memcmp(data.Array().Bytes().data() + f * 2352, expected.data(), 2352), 0) << "frame " << f;
    }
    ASSERT_EQ(info.Type(), VT_ARRAY_UI4);
    // The second output is a row of six numbers; elements 1 and 3 repeat the size in bytes and the
    // start frame of the request.
    ASSERT_EQ(info.Array().ElementCount(), 6u);
    EXPECT_EQ(info.Array().GetNumber(1), static_cast<std::uint32_t>(frames) * 2352);  // m_BufferSize
    EXPECT_EQ(info.Array().GetNumber(3), 10u);                                        // m_StartFrame
  }
}

TEST_F(DirectSocketTest, TheTableOfContentsKeepsItsTwoDimensions) {
  auto connection = Connect();
  const auto rom = FirstDrive(*Manager(connection));
  std::uint16_t length = 0;
  std::uint8_t first = 0, last = 0;
  Variant tracks;
  // Success is kStatusDone for this method, where Read is checked against S_OK.
  ASSERT_EQ(rom->ReadTableOfContents(&length, &first, &last, &tracks), kStatusDone);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  ASSERT_EQ(tracks.Type(), VT_ARRAY_UI1);
  ASSERT_EQ(tracks.Array().Dimensions(), 2u);
  // The same call on a drive object of this process gives the same values.
  const ComPtr<ICD_Rom> local = CCD_Rom::Create();
  // InitDevice takes the drive as a number counted from A, so D is 3.
  ASSERT_EQ(local->InitDevice('D' - 'A'), S_OK);
  std::uint16_t localLength = 0;
  std::uint8_t localFirst = 0, localLast = 0;
  Variant localTracks;
  ASSERT_EQ(local->ReadTableOfContents(&localLength, &localFirst, &localLast, &localTracks), kStatusDone);
  EXPECT_EQ(length, localLength);
  // Equality covers the type, the bounds and the bytes, so a table flattened or turned on its way
  // over the wire would differ.
  EXPECT_EQ(tracks, localTracks);
}

TEST_F(DirectSocketTest, CanReadCDEMediaLeavesTheCallersValueAsItWas) {
  auto connection = Connect();
  const auto rom = FirstDrive(*Manager(connection));
  // 7 is neither 0 nor the automation value for true, -1, so a boolean written back would be
  // noticed.
  VARIANT_BOOL value = 7;
  EXPECT_EQ(rom->CanReadCDEMedia(&value), S_OK);
  // The row passes the value in only, so the reply has nothing to store here.
  EXPECT_EQ(value, 7);
  // Null where the row sends a value: nothing is sent.
  EXPECT_EQ(rom->CanReadCDEMedia(nullptr), dbus::kRpcNullReference);
}

TEST_F(DirectSocketTest, StringsCrossAsUtf8AndTheCacheKeepsThem) {
  auto connection = Connect();
  const auto rom = FirstDrive(*Manager(connection));
  ASSERT_EQ(rom->SetCachedDiskID(0x1234), S_OK);  // names are handed out once a disc is cached
  // The text has a two-byte UTF-8 letter and the characters &, < and >, so a wrong character set
  // or a leftover escape would show.
  ASSERT_EQ(rom->SetArtistName(BString::FromUtf8("Ann\xC3\xA9 & <Co>")), S_OK);
  BString artist;
  ASSERT_EQ(rom->GetArtistName(&artist), S_OK);
  EXPECT_EQ(artist.ToUtf8(), "Ann\xC3\xA9 & <Co>");
}

TEST_F(DirectSocketTest, LateBoundCallsOnAProxyGoThroughTheSameRows) {
  auto connection = Connect();
  const auto rom = FirstDrive(*Manager(connection));
  std::u16string_view names[] = {u"GetVendor"};
  DISPID dispid = 0;
  // The last argument is a span over one id, matching the one name asked for.
  ASSERT_EQ(rom->GetIDsOfNames(IID_NULL, names, 0x409, {&dispid, 1}), S_OK);
  EXPECT_EQ(dispid, 56);
  // One slot for the method's single output; Invoke fills it with the string.
  std::vector<DispatchValue> args(1);
  HRESULT status = -1;
  // Invoke's return value tells whether the call got through, and status is what GetVendor itself
  // returned.
  ASSERT_EQ(rom->Invoke(dispid, IID_NULL, 0x409, DISPATCH_METHOD, args, &status), S_OK);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(std::get<BString>(args[0]).ToUtf8().substr(0, 8), "QUORSPTI");
}

// What the server refuses with a D-Bus error, and that nothing ran.
TEST_F(DirectSocketTest, BadCallsGetAClearErrorAndRunNothing) {
  auto connection = Connect();
  const auto manager = Manager(connection);
  const auto rom = FirstDrive(*manager);
  const std::string romPath = ProxyPath(rom.Get());
  // The name set here is the marker for the end of the test. Setting the disc id comes first,
  // because without a cached disc the name could not be read back.
  ASSERT_EQ(rom->SetCachedDiskID(0x1234), S_OK);
  ASSERT_EQ(rom->SetArtistName(BString::FromUtf8("before")), S_OK);
  sd_bus* bus = connection->Bus();
  // 2 << 20 is 2097152 characters, which is above the server's limit for arguments.
  const std::string big(2u << 20, 'x');

  struct Case {
    const char* what;
    std::string path;
    const char* interface;
    const char* member;
    std::function<int(sd_bus_message*)> args;
    const char* error;
  };
  // Where args is empty the call goes out without arguments. The reply above the limit would be
  // 10000 frames of 2352 bytes, about 23.5 MB. The paths in the last CDDBQuery row and the first
  // row are well formed but lead to no object, and the error differs: a bad target is an unknown
  // object, a bad argument is invalid.
  const Case cases[] = {
      {"no such object", "/quorSPTIService/Rom/999", "quorSPTIService.ICD_Rom", "GetVendor", {},
       dbus::kDBusErrorUnknownObject},
      {"outside the tree", "/elsewhere", "quorSPTIService.ICD_Rom", "GetVendor", {}, dbus::kDBusErrorUnknownObject},
      {"wrong signature", "/quorSPTIService/Manager", "quorSPTIService.ICD_Manager", "GetCDRomDeviceAt",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "0"); }, dbus::kDBusErrorInvalidArgs},
      {"arguments missing", romPath, "quorSPTIService.ICD_Rom", "Read", {}, dbus::kDBusErrorInvalidArgs},
      {"unknown method", "/quorSPTIService/Manager", "quorSPTIService.ICD_Manager", "Format", {},
       dbus::kDBusErrorUnknownMethod},
      {"the other class's interface", romPath, "quorSPTIService.ICD_Manager", "InitManager", {},
       dbus::kDBusErrorUnknownInterface},
      {"a reply above the limit", romPath, "quorSPTIService.ICD_Rom", "Read",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "nii", std::int16_t{0}, 10'000, 0); },
       dbus::kDBusErrorLimitsExceeded},
      {"arguments above the limit", romPath, "quorSPTIService.ICD_Rom", "SetArtistName",
       [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", big.c_str()); }, dbus::kDBusErrorLimitsExceeded},
      {"a path that is no drive", "/quorSPTIService/Manager", "quorSPTIService.ICD_Manager", "CDDBQuery",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "o", "/quorSPTIService/Manager"); },
       dbus::kDBusErrorInvalidArgs},
      {"a drive nobody holds", "/quorSPTIService/Manager", "quorSPTIService.ICD_Manager", "CDDBQuery",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "o", "/quorSPTIService/Rom/77"); },
       dbus::kDBusErrorInvalidArgs},
      {"release of the class object", "/quorSPTIService/CD_Rom", "quorSPTIService.IUnknown", "Release", {},
       dbus::kDBusErrorUnknownInterface},
  };
  for (const Case& c : cases) {
    // The null destination is right on a direct connection, which has no bus names.
    EXPECT_EQ(RawCall(bus, nullptr, c.path.c_str(), c.interface, c.member, c.args), c.error) << c.what;
  }
  BString artist;
  ASSERT_EQ(rom->GetArtistName(&artist), S_OK);
  // The oversized SetArtistName carried a different text, so the old one shows that it did not
  // run.
  EXPECT_EQ(artist.ToUtf8(), "before");
}

TEST_F(DirectSocketTest, AReleasedObjectIsGoneAndReleasingAgainIsAnError) {
  auto connection = Connect();
  ComPtr<ICD_Rom> rom;
  ASSERT_EQ(RomProxy::Create(connection, &rom), S_OK);
  const std::string path = ProxyPath(rom.Get());
  sd_bus_message* reply = nullptr;
  // Released behind the proxy's back: the proxy still believes that it holds the object.
  ASSERT_EQ(RawCall(connection->Bus(), nullptr, path.c_str(), "quorSPTIService.IUnknown", "Release", {}, &reply), "");
  std::uint32_t left = 99;
  // The reply carries the number of references this connection has left; 99 would mean that
  // nothing was read.
  ASSERT_GE(sd_bus_message_read(reply, "u", &left), 0);
  // The reply handed out by RawCall belongs to the caller.
  sd_bus_message_unref(reply);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(RawCall(connection->Bus(), nullptr, path.c_str(), "quorSPTIService.IUnknown", "Release"),
            dbus::kDBusErrorUnknownObject);
  BString vendor;
  // The proxy turns the D-Bus error into an HRESULT, and the error's name stays readable in
  // LastError.
  EXPECT_EQ(rom->GetVendor(&vendor), dbus::kRpcObjectDisconnected);
  EXPECT_NE(connection->LastError().find(dbus::kDBusErrorUnknownObject), std::string::npos);
}

TEST_F(DirectSocketTest, ReleaseByAConnectionThatHoldsNothingThereIsRefused) {
  auto holder = Connect();
  auto other = Connect();
  ComPtr<ICD_Rom> rom;
  ASSERT_EQ(RomProxy::Create(holder, &rom), S_OK);
  const std::string path = ProxyPath(rom.Get());
  // The object exists, so the error is about the missing reference and not about an unknown
  // object.
  EXPECT_EQ(RawCall(other->Bus(), nullptr, path.c_str(), "quorSPTIService.IUnknown", "Release"),
            dbus::kDBusErrorNoReference);
  BString vendor;
  EXPECT_EQ(rom->GetVendor(&vendor), S_OK);  // still there for its holder
}

TEST_F(DirectSocketTest, AClientThatGoesAwayDropsItsReferencesAndLocks) {
  auto observer = Connect();
  const std::int32_t before = ModuleLockCount();
  std::string path;
  {
    // A client that takes a reference and a lock and is gone without giving
    // either back, as a crashed one would be: the connection simply closes.
    auto client = Connect();
    HRESULT status = -1;
    // False asks for a drive object and true for the manager; the path comes back without a proxy
    // that would release it.
    ASSERT_EQ(client->CreateInstance(false, &path, &status), S_OK);
    // The second argument takes a lock when true and gives one back when false.
    ASSERT_EQ(client->LockServer(true, true, &status), S_OK);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(ModuleLockCount(), before + 2);  // the drive object's lock and the class lock
  }
  // The server notices the closed socket on its own loop, so the count falls a little later.
  EXPECT_TRUE(Eventually([&] { return ModuleLockCount() == before; })) << ModuleLockCount();
  EXPECT_EQ(RawCall(observer->Bus(), nullptr, path.c_str(), "quorSPTIService.ICD_Rom", "GetVendor"),
            dbus::kDBusErrorUnknownObject);
}

// A client that creates drive objects and never releases them is stopped at
// the limits, each connection at its own and all of them together at the
// server's; releasing (or leaving) makes room again.
TEST_F(DirectSocketTest, CreatingDriveObjectsStopsAtTheLimitsUntilSomeAreReleased) {
  // Returns an empty string on success and the connection's last error otherwise, so one
  // comparison covers both the call and its status. The path is stored only if the caller asks for
  // it.
  const auto create = [](ServerConnection& connection, std::string* path = nullptr) {
    std::string made;
    HRESULT status = -1;
    const HRESULT hr = connection.CreateInstance(false, &made, &status);
    if (path) *path = made;
    return hr == S_OK && status == S_OK ? std::string() : connection.LastError();
  };
  std::vector<std::shared_ptr<ServerConnection>> clients;
  // Just enough clients to reach the server's total, each filled to its own limit. The vector
  // keeps them connected, since a client that leaves would free its objects.
  for (std::size_t c = 0; c < dbus::kMaxDriveObjects / dbus::kMaxObjectsPerClient; ++c) {
    clients.push_back(Connect());
    std::string path;
    // Each round overwrites path, which ends up naming the last object made.
    for (std::size_t i = 0; i < dbus::kMaxObjectsPerClient; ++i) ASSERT_EQ(create(*clients.back(), &path), "") << i;
    // Checked for the first client only, while the server as a whole still has room, so the
    // refusal can only be the client's own limit. One release and one creation leave the client
    // full again, which keeps the total exact.
    if (c == 0) {
      EXPECT_NE(create(*clients.back()).find(dbus::kDBusErrorLimitsExceeded), std::string::npos);
      ASSERT_EQ(RawCall(clients.back()->Bus(), nullptr, path.c_str(), "quorSPTIService.IUnknown", "Release"), "");
      EXPECT_EQ(create(*clients.back()), "");
    }
  }
  auto late = Connect();
  // This client holds nothing yet, so here it is the shared limit that refuses.
  EXPECT_NE(create(*late).find(dbus::kDBusErrorLimitsExceeded), std::string::npos);
  // The manager's singleton is no new object: it is handed out all the same.
  std::string manager;
  HRESULT status = -1;
  ASSERT_EQ(late->CreateInstance(true, &manager, &status), S_OK);
  EXPECT_EQ(status, S_OK);
  clients.front().reset();  // its 64 drive objects go with it
  // The departed client's objects go a moment later, so creation is tried until it succeeds once.
  EXPECT_TRUE(Eventually([&] { return create(*late).empty(); }));
}

// Past the server's number of direct connections a new one is closed at once;
// one that leaves makes room for the next.
TEST_F(DirectSocketTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  // Connecting alone proves nothing, because the kernel accepts before the server decides; only a
  // call shows whether the connection is served. A failed call gives its own code, otherwise the
  // method's status counts.
  const auto answers = [](ServerConnection& connection) {
    std::string path;
    HRESULT status = -1;
    const HRESULT hr = connection.CreateInstance(true, &path, &status);
    return hr == S_OK ? status : hr;
  };
  std::vector<std::shared_ptr<ServerConnection>> clients;
  for (std::size_t i = 0; i < dbus::kMaxDirectConnections; ++i) {
    clients.push_back(Connect());
    ASSERT_EQ(answers(*clients.back()), S_OK) << i;
  }
  // Connect succeeds even here, and the refusal shows in the first call.
  auto refused = Connect();
  EXPECT_EQ(answers(*refused), dbus::kRpcServerUnavailable) << refused->LastError();
  clients.pop_back();
  EXPECT_TRUE(Eventually([&] {
    // A refused connection stays closed, so each try needs a new one; it closes again when the
    // lambda returns.
    auto next = Connect();
    return answers(*next) == S_OK;
  }));
}

// A client that sends calls and never reads the replies is cut off before
// the replies pile up in the server; its references go with it.
TEST_F(DirectSocketTest, AClientThatLetsRepliesPileUpIsCutOff) {
  const std::int32_t before = ModuleLockCount();
  auto client = Connect();
  std::string path;
  HRESULT status = -1;
  ASSERT_EQ(client->CreateInstance(false, &path, &status), S_OK);
  // The drive object's lock is the sign used below: it goes when the server drops this client.
  ASSERT_EQ(ModuleLockCount(), before + 1);
  // Reads of 255 frames (each reply 600 KB, zeros from a drive never
  // initialised), sent without waiting: far more than the socket's buffers
  // (16 MiB when sd-bus may force them) and the 64 queued replies hold.
  sd_bus* bus = client->Bus();
  // 200 replies of 599760 bytes come to about 120 MB, against some 17 MB of socket buffer and 38
  // MB for 64 queued replies.
  for (int i = 0; i < 200; ++i) {
    sd_bus_message* call = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(bus, &call, nullptr, path.c_str(), "quorSPTIService.ICD_Rom", "Read"), 0);
    ASSERT_GE(sd_bus_message_append(call, "nii", std::int16_t{0}, 255, 0), 0);
    std::uint64_t cookie = 0;  // (without it sd-bus marks the call as wanting no reply)
    // The result is ignored, as the server may cut the connection while the loop is still sending.
    sd_bus_send(bus, call, &cookie);
    // Gives up only this reference; the bus keeps its own on a message that is still queued.
    sd_bus_message_unref(call);
  }
  sd_bus_flush(bus);
  // The client object is still alive at this point, so it is the server that ended the connection.
  EXPECT_TRUE(Eventually([&] { return ModuleLockCount() == before; })) << ModuleLockCount();
}

TEST_F(DirectSocketTest, LockServerCountsOnlyTheConnectionsOwnLocks) {
  auto a = Connect();
  auto b = Connect();
  const std::int32_t before = ModuleLockCount();
  HRESULT status = -1;
  ASSERT_EQ(a->LockServer(false, true, &status), S_OK);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(ModuleLockCount(), before + 1);
  // The call itself gets through and returns S_OK; the refusal is in status, and the lock held by
  // the other connection stays.
  ASSERT_EQ(b->LockServer(false, false, &status), S_OK);
  EXPECT_EQ(status, E_UNEXPECTED);  // b took none
  EXPECT_EQ(ModuleLockCount(), before + 1);
  ASSERT_EQ(a->LockServer(false, false, &status), S_OK);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(ModuleLockCount(), before);
}

TEST_F(DirectSocketTest, TheManagerKeepsTheServerLockedOnlyWhileAClientHoldsIt) {
  auto connection = Connect();
  const std::int32_t before = ModuleLockCount();
  auto manager = Manager(connection);
  EXPECT_EQ(ModuleLockCount(), before + 1);
  // Nothing waits for an answer here, so the count cannot be expected to have fallen by the next
  // line.
  manager.Reset();  // the proxy's last release, sent without waiting
  EXPECT_TRUE(Eventually([&] { return ModuleLockCount() == before; }));
}

TEST_F(DirectSocketTest, IntrospectionComesFromTheTable) {
  auto connection = Connect();
  const auto manager = Manager(connection);
  const auto rom = FirstDrive(*manager);
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(RawCall(connection->Bus(), nullptr, ProxyPath(rom.Get()).c_str(), "org.freedesktop.DBus.Introspectable",
                    "Introspect", {}, &reply),
            "");
  const char* xml = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
  // The text read from a message points into it, so it is copied before the message is released.
  const std::string text = xml;
  sd_bus_message_unref(reply);
  const auto read = text.find(R"(<method name="Read">)");
  ASSERT_NE(read, std::string::npos);
  // Cuts out this one method up to its closing tag, so that a match cannot come from a neighbour.
  const std::string method = text.substr(read, text.find("</method>", read) - read);
  EXPECT_NE(method.find(R"(name="quorSPTIService.DispId" value="60")"), std::string::npos);
  EXPECT_NE(method.find(R"(value="method Read")"), std::string::npos);
  EXPECT_NE(method.find(R"(name="inReadMode" type="n" direction="in")"), std::string::npos);
  EXPECT_NE(method.find(R"x(name="outDataBuffer" type="(qv)" direction="out")x"), std::string::npos);
  EXPECT_NE(text.find(R"(value="method GetCurrentSpeed")"), std::string::npos);
  // CanReadCDEMedia takes its value and returns only the status.
  const auto cde = text.find(R"(<method name="CanReadCDEMedia">)");
  const std::string cdeText = text.substr(cde, text.find("</method>", cde) - cde);
  EXPECT_NE(cdeText.find(R"(name="pVal" type="n" direction="in")"), std::string::npos);
  const auto firstOut = cdeText.find(R"(direction="out")");
  // The first output is the status. Any second one would mean that the value is sent back as well.
  ASSERT_NE(firstOut, std::string::npos);
  EXPECT_EQ(cdeText.find(R"(direction="out")", firstOut + 1), std::string::npos);

  ASSERT_EQ(RawCall(connection->Bus(), nullptr, "/quorSPTIService", "org.freedesktop.DBus.Introspectable",
                    "Introspect", {}, &reply),
            "");
  ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
  const std::string root = xml;
  sd_bus_message_unref(reply);
  // The root lists the two class objects, the manager and the node above the numbered drives.
  for (const char* child : {"CD_Manager", "CD_Rom", "Manager", "Rom"})
    EXPECT_NE(root.find(std::string(R"(<node name=")") + child + R"("/>)"), std::string::npos) << child;
}

TEST_F(DirectSocketTest, QuitSPTIServiceAnswersBeforeTheLoopEnds) {
  auto connection = Connect();
  const auto manager = Manager(connection);
  EXPECT_EQ(manager->QuitSPTIService(), S_OK);
  // Waits for the loop to end before the next call, which could otherwise still be answered.
  EXPECT_TRUE(server_->WaitForEnd(std::chrono::seconds(5)));
  BString none;
  ComPtr<ICD_Rom> rom;
  EXPECT_EQ(manager->GetCDRomDeviceAt(0, rom.Put()), dbus::kRpcServerUnavailable);
}

// The bytes of a Hello call (little-endian, serial 1), as a bus client sends it.
std::string HelloMessage() {
  // Padding is counted from the start of this string. That works because the fields begin at byte
  // 16 of the message, itself a multiple of 8.
  std::string fields;
  const auto pad = [](std::string& s) {
    while (s.size() % 8 != 0) s.push_back('\0');
  };
  // Writes one header field: its code, a one-letter signature, the length, the text and a closing
  // zero. Hello takes 4 + 4 + 5 + 1 = 14 bytes, and the next field starts after two bytes of
  // padding.
  const auto field = [&](char code, char type, const std::string& value) {
    pad(fields);
    fields += {code, 1, type, '\0'};
    const auto length = static_cast<std::uint32_t>(value.size());
    fields.append(reinterpret_cast<const char*>(&length), 4);
    fields += value;
    fields.push_back('\0');
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  field(6, 's', "org.freedesktop.DBus");
  // Little-endian, method call, no flags, protocol version 1. The numbers are copied in the host's
  // byte order, which must match the l.
  std::string message = {'l', 1, 0, 1};
  // The length of the fields leaves out the padding at the end: here it is 109, and the message is
  // then filled up from 125 to 128 bytes.
  const std::uint32_t header[3] = {0, 1, static_cast<std::uint32_t>(fields.size())};  // body, serial, fields
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += fields;
  pad(message);
  return message;
}

// A client may send its first call right behind the end of its
// authentication, in the same write; the server reads both at once and must
// still answer the call, although no new byte arrives to wake it.
TEST_F(DirectSocketTest, AHelloThatArrivesWithTheAuthenticationIsAnswered) {
  // A bare socket, because the test has to decide itself what goes into one write.
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The zeroed structure and the copy of at most size - 1 bytes keep the path terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string uid;
  // EXTERNAL wants the user id as the hex codes of its decimal digits: 1000 becomes 31303030.
  for (const char c : std::to_string(::getuid())) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(c));
    uid += hex;
  }
  // The protocol starts with a zero byte, built as a string of its own because a literal would end
  // there. BEGIN follows without waiting for the server's OK.
  const std::string all = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\nBEGIN\r\n" + HelloMessage();
  ASSERT_EQ(::send(fd.Get(), all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
  // The answer: "OK <guid>\r\n", then a method return (type 2) carrying ":1.N".
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The answer may come in pieces, so they are collected until the unique name appears, the peer
  // closes or 5 s have passed.
  while (reply.find(":1.") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd.Get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(reply.rfind("OK ", 0), 0u) << reply;
  // The binary message starts right behind the first line end, and its second byte is the message
  // type.
  const auto message = reply.find("\r\n") + 2;
  ASSERT_LT(message + 1, reply.size()) << "no reply to Hello";
  EXPECT_EQ(reply[message + 1], 2);  // METHOD_RETURN
  EXPECT_NE(reply.find(":1.", message), std::string::npos);
}

TEST(DirectSocketFileTest, TheSocketIsTheOwnersAloneAndGoesWithTheServer) {
  TemporaryDirectory folder;
  // The test does not create sub, so the server has to, and the modes below check how it does.
  const std::string path = (folder.Path() / "sub" / "direct.sock").string();
  {
    DBusSettings settings;
    settings.socketPath = path;
    InProcessServer server(ServerMode::kLocalServer, settings);
    ASSERT_EQ(server.Error(), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Reading and writing for the owner alone; the folder has the search bit as well, without
    // which its owner could not enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.Path() / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second server on the same socket is refused.
    InProcessServer second(ServerMode::kLocalServer, settings);
    EXPECT_NE(second.Error().find("another server"), std::string::npos) << second.Error();
  }
  // Both servers have ended with the block, and the socket file must be gone too.
  struct stat st {};
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(DirectSocketFileTest, AFolderOthersCanEnterIsRefused) {
  TemporaryDirectory folder;
  // 0755 lets every user enter the folder, which is enough for the server to refuse although the
  // socket file would have its own mode.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  DBusSettings settings;
  settings.socketPath = (folder.Path() / "direct.sock").string();
  InProcessServer server(ServerMode::kLocalServer, settings);
  EXPECT_NE(server.Error().find("can be entered by others"), std::string::npos) << server.Error();
}

}  // namespace
}  // namespace quor::testing
