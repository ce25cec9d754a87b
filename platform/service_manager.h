#pragma once
// The service manager (systemd), as far as installing a service needs it: a
// unit file in the administrator's unit directory, and the running manager
// told to reload, or to stop the unit. Under an installation root (a staged
// installation, as tests make) only the files are handled: no manager runs
// there, and no unit is active.
#include <memory>
#include <string>
#include <string_view>

namespace quor::platform {

class ServiceManager {
 public:
  enum class StopResult {
    Stopped,    // the stop request was accepted
    NotActive,  // the unit was not running (or the manager does not know it)
    Refused,    // the manager refused the request
  };

  // With an empty `installRoot`, the running systemd (null when none runs
  // or it cannot be reached); else the unit directory under the root.
  static std::unique_ptr<ServiceManager> Open(std::string installRoot);
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // "<root>/etc/systemd/system/<name>.service"
  std::string UnitPath(std::string_view name) const;
  bool ServiceExists(std::string_view name) const;
  // Writes the unit file and has the manager load it. 0 or an errno.
  int CreateService(std::string_view name, std::string_view unitText);
  StopResult StopService(std::string_view name);
  // Removes the unit file and has the manager forget it. 0 or an errno.
  int DeleteService(std::string_view name);

 private:
  struct Bus;
  ServiceManager(std::string installRoot, std::unique_ptr<Bus> bus);
  void Reload();

  std::string installRoot_;
  std::unique_ptr<Bus> bus_;  // the running manager; null for a staged installation
};

}  // namespace quor::platform
