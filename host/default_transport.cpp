// The program's way in for clients: the D-Bus binding (dbus/dbus_binding.h),
// on the bus QUORSPTI_BUS names and on the direct socket QUORSPTI_SOCKET names,
// with the defaults of the run mode.
#include "host/server_transport.h"
#include "dbus/dbus_binding.h"
#include "host/server_diagnostics.h"

namespace quor::host {
namespace {

class DBusTransport final : public ServerTransport {
 public:
  explicit DBusTransport(std::unique_ptr<dbus::DBusBinding> binding) : binding_(std::move(binding)) {}

 private:
  std::unique_ptr<dbus::DBusBinding> binding_;
};

}  // namespace

TransportFactory DefaultTransport(const platform::Settings& environment) {
  return [environment](TransportSetup setup, std::string* error) -> std::unique_ptr<ServerTransport> {
    dbus::DBusBindingSetup binding;
    binding.environment = environment;
    binding.loop = setup.loop;
    binding.mode = setup.serviceMode ? dbus::ServerMode::kService : dbus::ServerMode::kLocalServer;
    binding.managerClass = std::move(setup.managerClass);
    binding.romClass = std::move(setup.romClass);
    binding.callerAllowed = std::move(setup.callerAllowed);
    binding.diagnostics = ServerDiagnostics();
    auto started = dbus::DBusBinding::Start(binding, error);
    if (!started) return nullptr;
    return std::make_unique<DBusTransport>(std::move(started));
  };
}

}  // namespace quor::host
