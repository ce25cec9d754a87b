#pragma once
// The host: one module object per process. It reads the command line,
// registers and unregisters the program, installs and removes the service,
// and runs the server, as a service under systemd or as a local server that
// ends once it has been idle, with one loop thread that carries every
// automation call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automation/status.h"
#include "host/caller_check.h"
#include "host/event_log.h"
#include "host/idle_monitor.h"
#include "host/server_transport.h"
#include "platform/event_loop.h"
#include "platform/registry_store.h"
#include "platform/settings.h"

namespace quor::host {

// The states reported to the service manager.
enum class ServiceState : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

inline constexpr std::int32_t kErrorFailedServiceControllerConnect = 1063;

struct HostSettings {
  std::string modulePath;          // the program's full path
  std::string registryPath;        // the registry store
  std::string installRoot;         // put before every system path registration writes
  std::ostream* out = &std::cout;  // the event log's echo
  std::ostream* err = &std::cerr;  // message boxes
  TransportFactory transport;      // empty: the server runs with no way in
  // Local server: end the loop on SIGTERM and SIGINT as well (the program;
  // tests that run the host in their own process leave this off).
  bool quitOnSignals = false;

  // The process's settings as the host reads them (the data directory of
  // the session bus's activation file among them).
  platform::Settings environment;

  // The program's settings: its own path, QUORSPTI_REGISTRY,
  // QUORSPTI_INSTALL_ROOT, the default transport on QUORSPTI_BUS and
  // QUORSPTI_SOCKET.
  static HostSettings From(const platform::Settings& environment);
};

class CquorSPTIServiceModule {
 public:
  explicit CquorSPTIServiceModule(HostSettings settings);
  ~CquorSPTIServiceModule();
  CquorSPTIServiceModule(const CquorSPTIServiceModule&) = delete;
  CquorSPTIServiceModule& operator=(const CquorSPTIServiceModule&) = delete;

  // The entry point: a registration switch ends with its result; without
  // one the server starts. The result is the process's exit code (a status
  // or a platform error code; the process exits with its low 8 bits).
  std::int32_t WinMain(std::string_view commandLine);

  // "RegServer" (service false) and "Service" (service true).
  HRESULT RegisterServer(bool service);
  // "UnregServer".
  HRESULT UnregisterServer();

  // The service installation (message boxes on failure).
  bool Install();
  bool Uninstall();
  bool IsInstalled();

  // Starts the server as its registration says.
  std::int32_t Start();

  // The control handler: stop (1) ends the loop; 2 to 5 do nothing; any
  // other code is a bad request.
  void Handler(std::uint32_t control);

  // Runs `task` on the loop thread (tests, and whatever must reach the
  // objects from another thread).
  void PostToLoop(std::function<void()> task) { loop_->Post(std::move(task)); }

  ServiceState State() const { return state_.load(); }
  bool RunningAsService() const { return m_bService; }

  // The quiet period after the last release and the pause after the loop.
  std::chrono::milliseconds m_IdleTimeout{5000};
  std::chrono::milliseconds m_ExitPause{1000};

 private:
  void ServiceMain();
  HRESULT Run();
  HRESULT RegisterClassObjects();
  HRESULT RevokeClassObjects();
  void ApplyProcessSecurity();
  void SetServiceStatus(ServiceState state);
  void OnLockCountZero();
  void LogEvent(std::string_view text) { log_.LogEvent(text); }
  void MessageBox(std::string_view text);
  void ReportUnusableRegistry(const std::string& text);

  // Registration steps.
  HRESULT UpdateRegistry(const std::function<HRESULT(platform::RegistryTree&)>& change);
  HRESULT RegisterAppId(bool service);
  HRESULT UnregisterAppId();

  HostSettings settings_;
  platform::RegistryStore store_;
  // Registration writes a damaged store anew; everything else refuses it.
  platform::RegistryStore::Damaged damagedStore_ = platform::RegistryStore::Damaged::Refuse;
  EventLog log_;
  std::unique_ptr<platform::EventLoop> loop_;
  bool m_bService = true;
  bool m_bDelayShutdown = true;
  std::atomic<ServiceState> state_{ServiceState::Stopped};
  std::int32_t m_ExitCode = 0;
  std::optional<CallerPolicy> callerPolicy_;  // set in service mode
  std::unique_ptr<IdleMonitor> monitor_;
};

}  // namespace quor::host
