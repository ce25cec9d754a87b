/*
 * Carries one run of the program from command line to exit code. WinMain either changes the
 * registration or goes on to Start, which reads the registry store to decide between a local
 * server and a service; both then go through Run, the service by way of the dispatcher and
 * ServiceMain. Run sets up callbacks, class objects, idle monitor and transport in that order,
 * blocks in the loop, and takes them down again once something posts a quit. The idle monitor,
 * signals, the stop control and the quit handler all end the server through that one PostQuit.
 */
#include "host/service_module.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "automation/class_factory.h"
#include "automation/class_registry.h"
#include "automation/lock_count.h"
#include "automation/quit_request.h"
#include "automation/registration.h"
#include "automation/type_info.h"
#include "cdrom/cd_rom.h"
#include "drives/devices.h"
#include "drives/open_failure.h"
#include "host/command_line.h"
#include "host/install_files.h"
#include "manager/cd_manager.h"
#include "platform/atomic_file.h"
#include "platform/error_codes.h"
#include "platform/notify_socket.h"
#include "platform/service_dispatcher.h"
#include "platform/service_manager.h"

namespace quor::host {
namespace {

// The quoting of the unit and activation files does not escape control characters, so a newline in
// the path would begin a new line there. The cast keeps UTF-8 bytes from 0x80 up from turning
// negative and passing for control characters.
bool HasControlCharacters(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Gives an empty string on failure. readlink neither ends the text with a null nor tells when it
// cut it, so a result that fills all 4096 bytes counts as a failure too.
std::string OwnProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// Callers pass 0 as well as real errors and return the outcome as their own, so 0 has to come out
// as success.
HRESULT FromErrno(int error) { return HresultFromWin32(platform::FileErrorFromErrno(error)); }

// The longest program path the service installation takes.
constexpr std::size_t kMaxModulePath = 259;

}  // namespace

// A program path that cannot be read stays empty here without a message; RegisterServer refuses it
// later, while running the server does not need it.
HostSettings HostSettings::From(const platform::Settings& environment) {
  HostSettings settings;
  settings.environment = environment;
  settings.modulePath = OwnProgramPath();
  settings.registryPath = platform::RegistryStore::FromSettings(environment).Path();
  settings.installRoot = environment.installRoot.value_or("");
  settings.transport = DefaultTransport(environment);
  settings.quitOnSignals = true;
  return settings;
}

CquorSPTIServiceModule::CquorSPTIServiceModule(HostSettings settings)
    : settings_(std::move(settings)),
      store_(settings_.registryPath),
      log_(kServiceName, *settings_.out),
      loop_(platform::EventLoop::Create()) {
  // Dispatch loads the type library from the registration this module keeps.
  SetTypeLibraryRegistrationCheck([path = settings_.registryPath] {
    // The store is read anew at each check, so a registration made after the module was built
    // counts. The lambda holds its own copy of the path and does not refer to the module.
    platform::RegistryTree tree;
    return platform::RegistryStore(path).Load(&tree) == 0 && IsTypeLibraryRegistered(tree);
  });
}

CquorSPTIServiceModule::~CquorSPTIServiceModule() = default;

void CquorSPTIServiceModule::MessageBox(std::string_view text) { ShowMessageBox(*settings_.err, kServiceName, text); }

std::int32_t CquorSPTIServiceModule::WinMain(std::string_view commandLine) {
  // The loop stands for the thread's message queue; without it nothing can run.
  if (!loop_) return -1;
  switch (FindRegistrationSwitch(commandLine)) {
    case RegistrationSwitch::UnregServer: return UnregisterServer();
    case RegistrationSwitch::RegServer:
      // This has to be set before RegisterServer, whose first registry update already depends on
      // it.
      damagedStore_ = platform::RegistryStore::Damaged::Replace;
      return RegisterServer(false);
    case RegistrationSwitch::Service:
      damagedStore_ = platform::RegistryStore::Damaged::Replace;
      return RegisterServer(true);
    case RegistrationSwitch::None: break;
  }
  return Start();
}

// --- registration ---

HRESULT CquorSPTIServiceModule::UpdateRegistry(const std::function<HRESULT(platform::RegistryTree&)>& change) {
  // The store puts what it has to say here; when it says nothing, only the result is passed on.
  // The advice about writing the store anew is added only for a damaged database, since other
  // failures, such as one of access, would not be cured by it.
  std::string said;
  const HRESULT hr = store_.Update(change, damagedStore_, &said);
  if (said.empty()) return hr;
  if (damagedStore_ == platform::RegistryStore::Damaged::Replace || Succeeded(hr)) {
    MessageBox(said);
  } else {
    const bool damaged = hr == platform::StatusFromError(platform::kErrorBadDatabase);
    MessageBox(said + "; -UnregServer cannot read it" + (damaged ? " (-RegServer writes it anew)" : ""));
  }
  return hr;
}

HRESULT CquorSPTIServiceModule::RegisterAppId(bool service) {
  // An earlier service goes first, so that changing from "Service" to "RegServer" leaves no unit
  // behind and Install below writes a new unit instead of finding the old one.
  if (!Uninstall()) return E_FAIL;
  if (const HRESULT hr = UpdateRegistry([](platform::RegistryTree& tree) { return UpdateAppIdEntries(tree, true); });
      Failed(hr)) {
    return hr;
  }
  const HRESULT hr = UpdateRegistry([service](platform::RegistryTree& tree) {
    if (!tree.KeyExists("AppID")) return HresultFromWin32(platform::kErrorFileNotFound);
    tree.CreateKey(AppIdKey());
    // Start takes the mere presence of this value as service mode, so it is removed first and set
    // again only for "Service".
    tree.DeleteValue(AppIdKey(), kLocalServiceValue);
    if (service) tree.SetValue(AppIdKey(), kLocalServiceValue, kServiceName);
    return S_OK;
  });
  if (Failed(hr) || !service) return hr;
  if (!Install()) return E_FAIL;
  // The system bus starts the service through systemd, and lets the allowed
  // callers reach it.
  const InstallPaths paths = InstallPaths::For(settings_.installRoot, settings_.environment);
  if (const int error =
          platform::WriteFileAtomically(paths.systemActivation, SystemActivationText(settings_.modulePath), 0644)) {
    return FromErrno(error);
  }
  return FromErrno(platform::WriteFileAtomically(paths.systemPolicy, SystemPolicyText(), 0644));
}

HRESULT CquorSPTIServiceModule::RegisterServer(bool service) {
  // Checked before anything is changed, because the path goes into the registry, the unit and the
  // activation files.
  if (settings_.modulePath.empty() || HasControlCharacters(settings_.modulePath)) return E_INVALIDARG;
  if (const HRESULT hr = RegisterAppId(service); Failed(hr)) return hr;
  const HRESULT hr = UpdateRegistry(
      [this](platform::RegistryTree& tree) { return RegisterAutomationClasses(tree, settings_.modulePath); });
  if (Failed(hr)) return hr;
  // A local server is started by the session bus on a client's first call;
  // a service must not be (it would find no service manager), so "Service"
  // removes the file an earlier "RegServer" wrote.
  const InstallPaths paths = InstallPaths::For(settings_.installRoot, settings_.environment);
  if (service) return FromErrno(platform::RemoveFile(paths.sessionActivation));
  return FromErrno(
      platform::WriteFileAtomically(paths.sessionActivation, SessionActivationText(settings_.modulePath), 0644));
}

HRESULT CquorSPTIServiceModule::UnregisterAppId() {
  if (!Uninstall()) return E_FAIL;
  if (const int error =
          platform::RemoveFile(InstallPaths::For(settings_.installRoot, settings_.environment).sessionActivation)) {
    return FromErrno(error);
  }
  // The flag tells a missing registration apart from a store that could not be read or written, so
  // that the message below is shown for the first case only.
  bool registered = true;
  const HRESULT hr = UpdateRegistry([&registered](platform::RegistryTree& tree) {
    if (!tree.KeyExists("AppID") || !tree.KeyExists(AppIdKey())) {
      registered = false;
      return HresultFromWin32(platform::kErrorFileNotFound);
    }
    tree.DeleteValue(AppIdKey(), kLocalServiceValue);
    return S_OK;
  });
  if (!registered) MessageBox("The registry " + store_.Path() + " holds no registration of quorSPTIService to remove");
  if (Failed(hr)) return hr;
  // The entries go in a second update, after the one above has found the key and dropped its
  // service value.
  return UpdateRegistry([](platform::RegistryTree& tree) { return UpdateAppIdEntries(tree, false); });
}

HRESULT CquorSPTIServiceModule::UnregisterServer() {
  // The classes go first; if that fails, the installed service and the application entries are
  // left as they were.
  const HRESULT hr = UpdateRegistry([](platform::RegistryTree& tree) { return UnregisterAutomationClasses(tree); });
  if (Failed(hr)) return hr;
  return UnregisterAppId();
}

// --- the service installation ---

bool CquorSPTIServiceModule::IsInstalled() {
  // A service manager that cannot be opened counts as not installed, so Install goes on to open it
  // itself and shows the message.
  const auto manager = platform::ServiceManager::Open(settings_.installRoot);
  return manager && manager->ServiceExists(kServiceName);
}

bool CquorSPTIServiceModule::Install() {
  // An existing unit is left unchanged, even if it names another program path; registration gets a
  // new one by calling Uninstall first.
  if (IsInstalled()) return true;
  const std::string& path = settings_.modulePath;
  // A path of 259 bytes is accepted and one of 260 refused, here without a message box.
  if (path.empty() || path.size() > kMaxModulePath) return false;
  const auto manager = platform::ServiceManager::Open(settings_.installRoot);
  if (!manager) {
    MessageBox("Could not open Service Manager");
    return false;
  }
  if (manager->CreateService(kServiceName, UnitFileText(path)) != 0) {
    MessageBox("Could not start service");
    return false;
  }
  return true;
}

bool CquorSPTIServiceModule::Uninstall() {
  // Nothing to remove is a success, which lets both registering and unregistering call this
  // without asking first.
  if (!IsInstalled()) return true;
  const auto manager = platform::ServiceManager::Open(settings_.installRoot);
  if (!manager) {
    MessageBox("Could not open Service Manager");
    return false;
  }
  if (::access(manager->UnitPath(kServiceName).c_str(), F_OK) != 0) {
    MessageBox("Could not open service");
    return false;
  }
  // A refused stop is only reported; the deletion below is still tried, and its result decides.
  if (manager->StopService(kServiceName) == platform::ServiceManager::StopResult::Refused) {
    MessageBox("Could not stop service");
  }
  if (manager->DeleteService(kServiceName) != 0) {
    MessageBox("Could not delete service");
    return false;
  }
  // The bus's files for the service go with it.
  const InstallPaths paths = InstallPaths::For(settings_.installRoot, settings_.environment);
  platform::RemoveFile(paths.systemActivation);
  platform::RemoveFile(paths.systemPolicy);
  return true;
}

// --- running ---

std::int32_t CquorSPTIServiceModule::Start() {
  platform::RegistryTree tree;
  std::string problem;
  if (const std::uint32_t error = store_.Load(&tree, &problem); error != 0) {
    ReportUnusableRegistry(error == platform::kErrorBadDatabase
                               ? problem + "; run quorSPTIService -RegServer (or -Service) to write it anew"
                               : problem);
    return static_cast<std::int32_t>(error);
  }
  if (!tree.KeyExists("AppID") || !tree.KeyExists(AppIdKey())) {
    struct stat status {};
    // Whether the file exists only chooses the wording; the result is the same either way.
    const bool exists = ::stat(store_.Path().c_str(), &status) == 0;
    ReportUnusableRegistry("The registry " + store_.Path() +
                           (exists ? " holds no registration of quorSPTIService" : " does not exist") +
                           "; run quorSPTIService -RegServer (or -Service) first");
    return static_cast<std::int32_t>(platform::kErrorFileNotFound);
  }
  // Only the presence of the value counts, not its text. The mode is fixed here for the rest of
  // the run, and Run, SetServiceStatus and OnLockCountZero depend on it.
  m_bService = tree.GetValue(AppIdKey(), kLocalServiceValue).has_value();
  log_.SetEcho(!m_bService);

  if (!m_bService) return Run();

  // The service manager hands a service its notification socket; a program
  // started by hand while registered as a service has none, and cannot
  // reach the dispatcher.
  if (!platform::NotifySocketPresent()) return kErrorFailedServiceControllerConnect;
  const auto dispatcher = platform::ServiceDispatcher::Create();
  if (!dispatcher) {
    LogEvent(kHandlerNotInstalled);
    return E_FAIL;
  }
  if (!dispatcher->Run([this] { ServiceMain(); }, [this](std::uint32_t control) { Handler(control); })) {
    return E_FAIL;
  }
  return m_ExitCode;
}

// Before the registry is read the server cannot know whether it is a
// service, so the sentence goes to the system log and to standard error
// both, and not to standard output as well.
void CquorSPTIServiceModule::ReportUnusableRegistry(const std::string& text) {
  log_.SetEcho(false);
  LogEvent(text);
  MessageBox(text);
}

void CquorSPTIServiceModule::SetServiceStatus(ServiceState state) {
  // The state is stored in both modes, so State() also follows a stop request to a local server;
  // only a service goes on to notify the manager.
  state_ = state;
  if (!m_bService) return;
  switch (state) {
    case ServiceState::StartPending: platform::NotifyServiceManager("STATUS=Starting"); break;
    // With Type=notify in the unit, systemd holds the service to be starting until READY=1
    // arrives, so this must be sent only once clients can be served.
    case ServiceState::Running: platform::NotifyServiceManager("READY=1\nSTATUS=Running"); break;
    case ServiceState::StopPending: platform::NotifyServiceManager("STOPPING=1\nSTATUS=Stopping"); break;
    case ServiceState::Stopped: platform::NotifyServiceManager("STATUS=Stopped"); break;
  }
}

void CquorSPTIServiceModule::ServiceMain() {
  SetServiceStatus(ServiceState::StartPending);
  m_ExitCode = 0;
  // Must be cleared before Run: without it Run makes no idle monitor and skips the pause at the
  // end, so a service stays up when its last client leaves.
  m_bDelayShutdown = false;
  m_ExitCode = Run();
  SetServiceStatus(ServiceState::Stopped);
  LogEvent(kServiceStopped);
}

void CquorSPTIServiceModule::Handler(std::uint32_t control) {
  switch (control) {
    case platform::kControlStop:
      SetServiceStatus(ServiceState::StopPending);
      // This only asks the loop to end. Run then does the taking down, and ServiceMain reports
      // Stopped after it.
      loop_->PostQuit();
      break;
    case 2:  // pause
    case 3:  // continue
    case 4:  // interrogate
    case 5:  // shutdown
      break;
    default: LogEvent(kBadServiceRequest); break;
  }
}

// Run calls this for a service only. In a local server callerPolicy_ therefore stays empty, and so
// does the callerAllowed given to the transport.
void CquorSPTIServiceModule::ApplyProcessSecurity() { callerPolicy_ = CallerPolicy::FromSystem(); }

HRESULT CquorSPTIServiceModule::RegisterClassObjects() {
  const auto rom = ClassFactory<CCD_Rom>::Make();
  const auto manager = SingletonClassFactory<CCD_Manager>::Make();
  if (const HRESULT hr = RegisterClassObject(CLSID_CD_Rom, rom.Get()); Failed(hr)) return hr;
  if (const HRESULT hr = RegisterClassObject(CLSID_CD_Manager, manager.Get()); Failed(hr)) {
    // Leaves neither class registered on failure, so Run can return at once without revoking
    // anything.
    RevokeClassObject(CLSID_CD_Rom);
    return hr;
  }
  return S_OK;
}

HRESULT CquorSPTIServiceModule::RevokeClassObjects() {
  // Both are revoked even if the first fails; when both fail, the first failure is returned.
  const HRESULT rom = RevokeClassObject(CLSID_CD_Rom);
  const HRESULT manager = RevokeClassObject(CLSID_CD_Manager);
  return Failed(rom) ? rom : manager;
}

void CquorSPTIServiceModule::OnLockCountZero() {
  if (m_bService) return;
  // A local server with a monitor starts its quiet period here; one without a monitor has nothing
  // to wait for and ends at once.
  if (m_bDelayShutdown && monitor_) {
    monitor_->Signal();
  } else {
    loop_->PostQuit();
  }
}

HRESULT CquorSPTIServiceModule::Run() {
  if (m_bService) ApplyProcessSecurity();
  // A local server ends cleanly on SIGTERM and SIGINT too, so that the
  // drives get their block length back. The signals are taken before any
  // thread of the server starts, so that every thread leaves them to the loop.
  if (!m_bService && settings_.quitOnSignals) {
    loop_->QuitOnSignal(SIGTERM);
    loop_->QuitOnSignal(SIGINT);
  }
  // QuitSPTIService and the stop request end the loop the same way.
  SetQuitHandler([loop = loop_.get()] { loop->PostQuit(); });
  SetModuleIdleCallback([this] { OnLockCountZero(); });
  // A drive that cannot be opened is said once, with the reason, while the server runs.
  const drives::OpenFailureLog openFailures([this](std::string_view text) { LogEvent(text); });
  // A refused drive map leaves the server without drives: say which entry.
  if (const std::string refused = drives::SourceInForce().LoadError(); !refused.empty()) {
    LogEvent("QUORSPTI_DRIVES refused: " + refused + "; the server has no drives");
  }

  HRESULT hr = RegisterClassObjects();
  if (Succeeded(hr) && m_bDelayShutdown) {
    // The count is asked again after the quiet period, because a client may have taken a lock
    // meanwhile. With 5000 ms, a fall to zero at 0 ms and another at 3000 ms end the loop at about
    // 8000 ms, if the count is still zero then. The wait begins with a fall to zero, not with the
    // start of the server.
    monitor_ = std::make_unique<IdleMonitor>(
        m_IdleTimeout, [] { return ModuleLockCount() == 0; }, [loop = loop_.get()] { loop->PostQuit(); });
    if (!monitor_->Start()) {
      monitor_.reset();
      RevokeClassObjects();
      SetModuleIdleCallback(nullptr);
      SetQuitHandler(nullptr);
      return E_FAIL;
    }
  }
  if (Failed(hr)) {
    m_bDelayShutdown = false;
    // The callbacks hold this module or its loop by plain pointer, so each way out of Run has to
    // clear them.
    SetModuleIdleCallback(nullptr);
    SetQuitHandler(nullptr);
    return hr;
  }

  std::unique_ptr<ServerTransport> transport;
  if (settings_.transport) {
    TransportSetup setup;
    setup.loop = loop_->Native();
    setup.serviceMode = m_bService;
    // The setup takes its own references to the class objects and is moved into the transport
    // factory, which is one reason the transport must go before the class objects are revoked.
    GetClassObject(CLSID_CD_Manager, setup.managerClass.Put());
    GetClassObject(CLSID_CD_Rom, setup.romClass.Put());
    if (callerPolicy_) {
      // The policy is copied into the callback, which so does not depend on the module's member.
      setup.callerAllowed = [policy = *callerPolicy_](uid_t uid, std::span<const gid_t> groups) {
        return policy.Allows(uid, groups);
      };
    }
    std::string error;
    transport = settings_.transport(std::move(setup), &error);
    if (!transport) {
      ShowMessageBox(*settings_.err, kServiceName, error);
      // There is no early return here: the loop is skipped, and the failure takes the same way
      // down as a normal end.
      hr = E_FAIL;
    }
  }

  if (Succeeded(hr)) {
    if (m_bService) {
      // Started and Running are reported only after the transport is up, and before Run blocks in
      // the loop until a quit is posted.
      LogEvent(kServiceStarted);
      SetServiceStatus(ServiceState::Running);
    }
    loop_->Run();
  }

  // The clients' references and locks go with the transport; then the class
  // objects (and with the manager's, the manager and its drives).
  transport.reset();
  // The monitor outlives the transport because dropping the clients' locks can bring the count to
  // zero, which signals it. Stop joins its thread, so no idle check runs during the steps below.
  if (monitor_) {
    monitor_->Stop();
    monitor_.reset();
  }
  // Cleared before the revocation, so that objects released by it cannot call back into a server
  // whose loop has ended.
  SetModuleIdleCallback(nullptr);
  SetQuitHandler(nullptr);
  const HRESULT revoked = RevokeClassObjects();
  // Only a local server pauses, by default 1000 ms; ServiceMain has cleared the flag for a
  // service.
  if (m_bDelayShutdown) std::this_thread::sleep_for(m_ExitPause);
  // A failure to start outranks whatever the revocation returned.
  return Succeeded(hr) ? revoked : hr;
}

}  // namespace quor::host
