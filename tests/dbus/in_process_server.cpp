/*
 * Runs the D-Bus binding on its own thread inside the test process, and supplies a private bus
 * daemon, raw calls and an emulated drive. The server's constructor prepares the class objects and
 * an eventfd, starts the thread, then blocks until Run reports through a promise whether the
 * binding started. After that the eventfd is what stops the loop: the quit handler and the
 * destructor write to it, and OnWake turns the write into an exit. Run then fulfils a second
 * promise, which WaitForEnd waits on.
 */
#include "in_process_server.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "automation/class_factory.h"
#include "automation/class_registry.h"
#include "automation/quit_request.h"
#include "cdrom/cd_rom.h"
#include "host/server_diagnostics.h"
#include "manager/cd_manager.h"
#include "platform/sd_handle.h"
#include "support/cddb_hosts.h"

namespace quor::testing {
namespace {

// Reading sets the counter back to zero, so several writes before it count as one wake.
int OnWake(sd_event_source* source, int fd, uint32_t, void*) {
  eventfd_t value = 0;
  eventfd_read(fd, &value);
  return sd_event_exit(sd_event_source_get_event(source), 0);
}

}  // namespace

InProcessServer::InProcessServer(dbus::ServerMode mode, dbus::DBusSettings settings, CallerRule callerAllowed)
    : mode_(mode),
      settings_(std::move(settings)),
      callerAllowed_(std::move(callerAllowed)),
      ended_(endedPromise_.get_future()) {
  // A second server in the same process (a test of what a second server
  // meets) shares the first one's class objects and leaves them to it.
  ownsClasses_ = Succeeded(RegisterClassObject(CLSID_CD_Manager, SingletonClassFactory<CCD_Manager>::Make().Get()));
  // Only the owner resets the manager's state, because a second server doing so would pull it from
  // under the first.
  if (ownsClasses_) {
    ResetManagerStateForTesting();
    RegisterClassObject(CLSID_CD_Rom, ClassFactory<CCD_Rom>::Make().Get());
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ownsClasses_) SetQuitHandler([fd = wake_] { eventfd_write(fd, 1); });
  std::promise<std::string> started;
  auto result = started.get_future();
  thread_ = std::thread(&InProcessServer::Run, this, std::move(started));
  // The error is stored on the constructing thread, so Error() needs no lock.
  error_ = result.get();
}

InProcessServer::~InProcessServer() {
  eventfd_write(wake_, 1);
  // Run destroys the binding before it returns, so the join must precede revoking the classes.
  thread_.join();
  ::close(wake_);
  if (!ownsClasses_) return;
  SetQuitHandler({});
  RevokeClassObject(CLSID_CD_Rom);
  RevokeClassObject(CLSID_CD_Manager);
  ResetManagerStateForTesting();
}

void InProcessServer::Run(std::promise<std::string> started) {
  sd_event* loop = nullptr;
  sd_event_new(&loop);
  sd_event_add_io(loop, nullptr, wake_, EPOLLIN, &OnWake, nullptr);
  std::string error;
  dbus::DBusBindingSetup setup;
  setup.loop = loop;
  setup.mode = mode_;
  setup.settings = settings_;
  setup.callerAllowed = callerAllowed_;
  setup.diagnostics = host::ServerDiagnostics();
  auto binding = dbus::DBusBinding::Start(setup, &error);
  // An empty string means success, so a failure without text is reported as "failed".
  started.set_value(binding ? std::string() : (error.empty() ? std::string("failed") : error));
  if (binding) sd_event_loop(loop);
  // The binding was started on this loop, so it goes before the loop's reference.
  binding.reset();
  sd_event_unref(loop);
  endedPromise_.set_value();
}

bool InProcessServer::WaitForEnd(std::chrono::milliseconds limit) {
  return ended_.wait_for(limit) == std::future_status::ready;
}

PrivateBus::PrivateBus(const std::string& config) {
  std::string command = config.empty() ? "dbus-daemon --session" : "dbus-daemon --config-file=" + config;
  command += " --fork --print-address=1 --print-pid=1 --nosyslog";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return;
  char line[512];
  if (std::fgets(line, sizeof line, out) != nullptr) {
    address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
  }
  // The address comes on the first line and the pid on the second. With --fork the daemon outlives
  // the command, so the pid is kept for stopping it.
  if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
  ::pclose(out);
  if (address_.empty()) pid_ = -1;
}

PrivateBus::~PrivateBus() {
  // The guard matters: kill with 0 or -1 would signal a whole group of processes.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

std::string RawCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                    const char* member, const std::function<int(sd_bus_message*)>& build, sd_bus_message** reply) {
  platform::BusMessage call;
  if (sd_bus_message_new_method_call(bus, call.Put(), destination, path, interface, member) < 0) return "(no message)";
  if (build && build(call.Get()) < 0) return "(arguments not written)";
  platform::BusError error;
  platform::BusMessage answer;
  // The timeout is in microseconds: 30 seconds.
  const int r = sd_bus_call(bus, call.Get(), 30'000'000, &error.e, answer.Put());
  if (reply != nullptr) *reply = answer.Release();
  return r < 0 ? (error.e.name ? error.e.name : "(transport failure)") : "";
}

namespace {

platform::Settings EmulatedDriveSettings(const EmulatedDisc& disc) {
  platform::Settings settings = CddbHostsAt("127.0.0.1");
  settings.drives = "D=" + disc.DriveMapSource();
  return settings;
}

}  // namespace

EmulatedDriveProcess::EmulatedDriveProcess(const EmulatedDisc& disc)
    : process_(EmulatedDriveSettings(disc)), inForce_(process_) {}

}  // namespace quor::testing
