// The cost of the D-Bus binding: calls per second of a small method and MB/s
// of a 26-frame and a 255-frame Read reply, through a bus daemon and through
// the direct socket, each against the same exchange over a plain Unix socket
// between the same two processes.
//
// The server is a child process running the binding on its loop, with the
// real manager and drive objects on an emulated drive, and beside the
// binding, on the same loop thread, a plain socket server that answers a
// 12-byte request by calling the same drive object's method and writing the
// result's bytes back (status, the six numbers, the data). The plain
// exchange thus does the same work in the server, less the D-Bus messages.
// At the end a table gives each way's time per call against the plain one.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "automation/class_factory.h"
#include "automation/class_registry.h"
#include "cdrom/cd_rom.h"
#include "manager/cd_manager.h"
#include "dbus/dbus_binding.h"
#include "dbus/dbus_proxies.h"
#include "emulated/synthetic_disc.h"
#include "platform/unique_fd.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// Bytes per frame in a Read reply. ReadReply accepts only exact sizes: 26 frames give 61152 bytes
// and 255 give 599760.
constexpr std::uint32_t kFrame = 2352;

// --- the plain exchange ---------------------------------------------------

struct PlainRequest {
  // The struct crosses the socket as its raw bytes. Both ends are the same program on either side
  // of a fork, so layout and byte order agree. Any kind other than 0 is answered as a Read.
  std::int32_t kind;  // 0: GetCachedDiskID, 1: Read
  std::int32_t frames;
  std::int32_t start;
};

// A stream socket may deliver a message in pieces, so this loops until size bytes have arrived. It
// returns false on an error or when the peer has closed, and data may then be partly filled.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gathers the pieces into as few writev calls as the socket takes. The vector is passed by value
// because a partial write edits it. With pieces of 4, 24, 4 and 61152 bytes, a write of 30 drops
// the first two, leaving 2, and the third piece then resumes 2 bytes in.
bool WriteAll(int fd, std::vector<iovec> pieces) {
  std::size_t first = 0;
  while (first < pieces.size()) {
    const ssize_t n = ::writev(fd, pieces.data() + first, static_cast<int>(pieces.size() - first));
    if (n <= 0) return false;
    std::size_t done = static_cast<std::size_t>(n);
    while (first < pieces.size() && done >= pieces[first].iov_len) done -= pieces[first++].iov_len;
    if (first < pieces.size()) {
      pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + done;
      pieces[first].iov_len -= done;
    }
  }
  return true;
}

// One connection of the plain server, answered on the loop thread.
int OnPlainRequest(sd_event_source* source, int fd, uint32_t, void*) {
  // A client that hangs up wakes this handler too, and ReadAll then fails. A request that has only
  // partly arrived blocks the loop thread, and with it the binding, until the rest comes.
  PlainRequest request{};
  if (!ReadAll(fd, &request, sizeof request) || DeviceList().empty()) {
    // The source leaves the loop before its descriptor is closed; otherwise the loop would hold a
    // number that the next accepted connection could reuse.
    sd_event_source_disable_unref(source);
    ::close(fd);
    return 0;
  }
  // The empty list was turned away above, so front() is valid here.
  ICD_Rom* rom = DeviceList().front().Get();
  if (request.kind == 0) {
    std::uint32_t id = 0;
    const HRESULT status = rom->GetCachedDiskID(&id);
    // The casts are needed only because iovec has no const form; writev does not modify the bytes.
    WriteAll(fd, {{const_cast<HRESULT*>(&status), 4}, {&id, 4}});
    return 0;
  }
  Variant data, info;
  const HRESULT status = rom->Read(0, request.frames, request.start, &data, &info);
  std::uint32_t size = static_cast<std::uint32_t>(data.Array().Bytes().size());
  // ReadReply reads in exactly this order: status, six numbers, size, data. Only the data carries
  // a length, since the client expects 24 bytes of numbers. For 26 frames the reply is 32 + 61152
  // = 61184 bytes.
  WriteAll(fd, {{const_cast<HRESULT*>(&status), 4},
                {info.Array().Bytes().data(), info.Array().Bytes().size()},
                {&size, 4},
                {data.Array().Bytes().data(), size}});
  return 0;
}

// The plain socket gets the buffers sd-bus gives its own connections (8 MiB
// each way, forced where the process may), so that both carry a reply in as
// few pieces.
void WidenBuffers(int fd) {
  const int size = 8 << 20;
  // The FORCE options need the network administration capability. Without it the ordinary option
  // is used, which the kernel caps at its configured limit.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The address is zeroed and the copy stops one byte short, so the path stays terminated. bind
// creates the socket file and fails if the path exists, which the fresh temporary folder rules
// out.
UniqueFd ListenAt(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.Get(), 8) != 0)
    throw std::runtime_error("cannot listen at " + path);
  return fd;
}

UniqueFd ConnectTo(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to " + path);
  // OnPlainAcceptOnLoop widens the server's end, so both ends of the connection get the same
  // treatment.
  WidenBuffers(fd.Get());
  return fd;
}

// --- the server process ---------------------------------------------------

sd_event* g_serverLoop = nullptr;

int OnPlainAcceptOnLoop(sd_event_source*, int fd, uint32_t, void*) {
  const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return 0;
  WidenBuffers(connection);
  // No source pointer is kept, so the loop owns the source. The descriptor is not closed with it;
  // OnPlainRequest does that when the client hangs up.
  sd_event_add_io(g_serverLoop, nullptr, connection, EPOLLIN, &OnPlainRequest, nullptr);
  return 0;
}

// Runs in the forked child and never returns, so the child cannot fall through into the client's
// code.
[[noreturn]] void RunServer(const dbus::DBusSettings& settings, const std::string& plainPath) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  // SIGTERM must be blocked before it is added to the loop, which receives it through a signal
  // descriptor. Unblocked, it would end the process by its default action.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  RegisterClassObject(CLSID_CD_Manager, SingletonClassFactory<CCD_Manager>::Make().Get());
  RegisterClassObject(CLSID_CD_Rom, ClassFactory<CCD_Rom>::Make().Get());
  sd_event_new(&g_serverLoop);
  // With a null handler, the signal makes sd_event_loop return, which is how StopEverything ends
  // the server.
  sd_event_add_signal(g_serverLoop, nullptr, SIGTERM, nullptr, nullptr);
  dbus::DBusBindingSetup setup;
  setup.loop = g_serverLoop;
  setup.settings = settings;
  std::string error;
  auto binding = dbus::DBusBinding::Start(setup, &error);
  if (!binding) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    // _Exit skips exit handlers, static destructors and the flushing of stdio buffers, all of
    // which the child inherited from the parent.
    std::_Exit(1);
  }
  // The plain socket opens only after the binding has started. StartEverything takes the
  // appearance of its file as the sign that the direct socket can be tried.
  UniqueFd plain = ListenAt(plainPath);
  sd_event_add_io(g_serverLoop, nullptr, plain.Get(), EPOLLIN, &OnPlainAcceptOnLoop, nullptr);
  sd_event_loop(g_serverLoop);
  std::_Exit(0);
}

// --- the client side ------------------------------------------------------

struct Setup {
  fs::path folder;
  std::string busAddress;
  // Both process numbers stay at -1 until their process exists, and StopEverything signals only
  // positive ones.
  int busPid = -1;
  pid_t server = -1;
  std::string socketPath;
  std::string plainPath;
  std::shared_ptr<dbus::ServerConnection> direct, bus;
  ComPtr<ICD_Rom> directRom, busRom;
  ComPtr<ICD_Manager> directManager, busManager;
  UniqueFd plain;
};

// The benchmark functions reach the connections through this pointer; main sets it before any of
// them runs.
Setup* g_setup = nullptr;

// Order matters: the disc, the environment variables and the bus must exist before the fork,
// because the child inherits the environment and connects to that bus. Failures throw and leave
// the setup partly filled, which StopEverything copes with.
void StartEverything(Setup& s) {
  char pattern[] = "/tmp/quor-dbus-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
  s.folder = pattern;
  std::string error;
  const auto cue = emulated::WriteSyntheticDisc({.audioTracks = 2, .trackFrames = 1500}, s.folder / "disc", &error);
  if (!cue) throw std::runtime_error(error);
  ::setenv("QUORSPTI_DRIVES", ("D=image:" + cue->string()).c_str(), 1);
  ::setenv("QUORSPTI_BOOTSTRAP_HOST", "127.0.0.1", 1);
  ::setenv("QUORSPTI_DEFAULT_CDDB_HOST", "127.0.0.1", 1);

  // The daemon detaches itself, so the command ends and pclose returns while the bus runs on. It
  // prints its address on one line and its process number on the next; the number is kept to stop
  // it later.
  FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  char line[512];
  if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) throw std::runtime_error("no bus daemon");
  s.busAddress = std::string(line, std::strcspn(line, "\r\n"));
  if (std::fgets(line, sizeof line, out) != nullptr) s.busPid = std::atoi(line);
  ::pclose(out);

  s.socketPath = (s.folder / "run" / "direct.sock").string();
  s.plainPath = (s.folder / "plain.sock").string();
  dbus::DBusSettings settings;
  settings.bus = {dbus::BusChoice::Kind::kAddress, s.busAddress};
  settings.busRequired = true;
  settings.socketPath = s.socketPath;
  s.server = ::fork();
  if (s.server == 0) RunServer(settings, s.plainPath);

  // Tries up to 200 times, 25 ms apart, so the server has about 5 seconds to come up.
  for (int i = 0; i < 200 && !s.direct; ++i) {
    if (fs::exists(s.plainPath)) s.direct = dbus::ServerConnection::ToSocket(s.socketPath, nullptr);
    if (!s.direct) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!s.direct) throw std::runtime_error("the server did not come up");
  s.bus = dbus::ServerConnection::ToBus(settings.bus, &error);
  if (!s.bus) throw std::runtime_error(error);
  dbus::ManagerProxy::Create(s.direct, &s.directManager);
  dbus::ManagerProxy::Create(s.bus, &s.busManager);
  // InitManager is called over the direct connection only. The bus proxy's GetCDRomDeviceAt below
  // relies on that, since both proxies talk to the same server process.
  if (!s.directManager || !s.busManager || s.directManager->InitManager() != S_OK)
    throw std::runtime_error("no manager");
  s.directManager->GetCDRomDeviceAt(0, s.directRom.Put());
  s.busManager->GetCDRomDeviceAt(0, s.busRom.Put());
  if (!s.directRom || !s.busRom) throw std::runtime_error("no drive");
  Variant data, info;
  s.directRom->Read(0, 26, 0, &data, &info);  // the read-method detection, once
  s.plain = ConnectTo(s.plainPath);
}

// Proxies go before the connections they were created on, and the server is reaped before its
// folder is removed. Each step accepts a member that was never set.
void StopEverything(Setup& s) {
  s.directRom.Reset();
  s.busRom.Reset();
  s.directManager.Reset();
  s.busManager.Reset();
  s.direct.reset();
  s.bus.reset();
  s.plain.Reset();
  if (s.server > 0) {
    ::kill(s.server, SIGTERM);
    ::waitpid(s.server, nullptr, 0);
  }
  // The daemon forked itself away and is not a child of this process, so there is nothing to wait
  // for.
  if (s.busPid > 0) ::kill(s.busPid, SIGTERM);
  std::error_code ec;
  fs::remove_all(s.folder, ec);
}

// --- the benchmarks -------------------------------------------------------

enum Way { kPlain, kDirect, kBus };

// Only for kDirect and kBus; callers handle kPlain first, which would otherwise select the bus.
ICD_Rom& RomOf(Way way) { return way == kDirect ? *g_setup->directRom : *g_setup->busRom; }

void SmallCall(benchmark::State& state, Way way) {
  for (auto _ : state) {
    std::uint32_t id = 0;
    HRESULT status = 0;
    if (way == kPlain) {
      const PlainRequest request{0, 0, 0};
      WriteAll(g_setup->plain.Get(), {{const_cast<PlainRequest*>(&request), sizeof request}});
      ReadAll(g_setup->plain.Get(), &status, 4);
      ReadAll(g_setup->plain.Get(), &id, 4);
    } else {
      status = RomOf(way).GetCachedDiskID(&id);
    }
    if (status != S_OK) state.SkipWithError("GetCachedDiskID failed");
    benchmark::DoNotOptimize(id);
  }
  // Items per second is the calls per second.
  state.SetItemsProcessed(state.iterations());
}

void ReadReply(benchmark::State& state, Way way) {
  const auto frames = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    Variant data, info;
    HRESULT status = 0;
    if (way == kPlain) {
      const PlainRequest request{1, frames, 0};
      WriteAll(g_setup->plain.Get(), {{const_cast<PlainRequest*>(&request), sizeof request}});
      std::uint32_t numbers[6];
      std::uint32_t size = 0;
      ReadAll(g_setup->plain.Get(), &status, 4);
      ReadAll(g_setup->plain.Get(), numbers, sizeof numbers);
      ReadAll(g_setup->plain.Get(), &size, 4);
      // The plain way also ends with two Variants, so each way hands its caller the same result.
      // The data is read straight into the array, without a further copy.
      SafeArray bytes = SafeArray::CreateVector(VT_UI1, size);
      ReadAll(g_setup->plain.Get(), bytes.Bytes().data(), size);
      data = Variant::FromArray(std::move(bytes));
      SafeArray six = SafeArray::CreateVector(VT_UI4, 6);
      std::memcpy(six.Bytes().data(), numbers, sizeof numbers);
      info = Variant::FromArray(std::move(six));
    } else {
      status = RomOf(way).Read(0, frames, 0, &data, &info);
    }
    if (status != S_OK || data.Array().Bytes().size() != static_cast<std::size_t>(frames) * kFrame)
      state.SkipWithError("Read failed");
    benchmark::DoNotOptimize(data.Array().Bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * frames * kFrame);
}

// Real time is measured because much of the work happens in the server process, which this
// process's CPU time would miss. It also adds "/real_time" to the names, which RatioReporter looks
// up.
BENCHMARK_CAPTURE(SmallCall, plain, kPlain)->UseRealTime();
BENCHMARK_CAPTURE(SmallCall, direct, kDirect)->UseRealTime();
BENCHMARK_CAPTURE(SmallCall, bus, kBus)->UseRealTime();
BENCHMARK_CAPTURE(ReadReply, plain, kPlain)->Arg(26)->Arg(255)->UseRealTime();
BENCHMARK_CAPTURE(ReadReply, direct, kDirect)->Arg(26)->Arg(255)->UseRealTime();
BENCHMARK_CAPTURE(ReadReply, bus, kBus)->Arg(26)->Arg(255)->UseRealTime();

// Prints the usual console lines, then each way's time per call against the
// plain socket's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Aggregates and failed runs are left out. With repetitions the same name is stored again, so
    // the last one counts.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\ntime per call against the plain Unix socket (1.00 = as fast)\n");
    for (const std::string exchange : {"SmallCall/", "ReadReply/%s/26", "ReadReply/%s/255"}) {
      for (const char* way : {"direct", "bus"}) {
        // Rebuilds the library's benchmark name: "ReadReply/%s/26" with "bus" gives
        // "ReadReply/bus/26/real_time". A change to a registration's name, argument or UseRealTime
        // must be matched here.
        const auto name = [&](const char* w) {
          if (exchange == "SmallCall/") return exchange + w + "/real_time";
          char text[64];
          std::snprintf(text, sizeof text, exchange.c_str(), w);
          return std::string(text) + "/real_time";
        };
        const auto plain = times_.find(name("plain"));
        const auto other = times_.find(name(way));
        // A way that was filtered out or failed has no entry, and its ratio is skipped.
        if (plain != times_.end() && other != times_.end())
          std::printf("  %-28s %6.2f x\n", name(way).c_str(), other->second / plain->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace quor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quor::Setup setup;
  quor::g_setup = &setup;
  int code = 0;
  try {
    quor::StartEverything(setup);
    quor::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbus_bench: %s\n", e.what());
    code = 1;
  }
  // Runs after a failed start as well, so that the server, the bus daemon and the temporary folder
  // do not outlive the program.
  quor::StopEverything(setup);
  benchmark::Shutdown();
  return code;
}
