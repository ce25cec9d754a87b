#pragma once
// The files besides the registry that registration writes, each under the
// installation root (QUORSPTI_INSTALL_ROOT, empty on a real machine):
//
// - "RegServer": the session bus's activation file, so that a client's
//   first call for quorSPTIService.Server starts a local server;
// - "Service": the systemd unit (written by Install), the system bus's
//   activation file (which hands the start to systemd) and the system bus's
//   policy (root, the administrators and group cdrom may call the service,
//   and the service may own its name).
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace quor::host {

inline constexpr std::string_view kBusName = "quorSPTIService.Server";

struct InstallPaths {
  std::string sessionActivation;  // .../dbus-1/services/quorSPTIService.Server.service
  std::string systemActivation;   // /usr/share/dbus-1/system-services/quorSPTIService.Server.service
  std::string systemPolicy;       // /usr/share/dbus-1/system.d/quorSPTIService.conf

  // For root the system's directories; for anyone else the session file
  // goes to the user's own data directory ($XDG_DATA_HOME or
  // ~/.local/share, /tmp without either), where that user's session bus
  // looks.
  static InstallPaths For(std::string_view installRoot, const platform::Settings& settings);
};

// The program path as systemd's ExecStart= takes it: in double quotes, '\'
// and '"' escaped by '\', '%' and '$' doubled.
std::string UnitQuotedPath(std::string_view modulePath);
// The program path as the bus daemon's Exec= takes it: in double quotes,
// '\', '"', '$' and '`' escaped by '\'.
std::string BusQuotedPath(std::string_view modulePath);

std::string UnitFileText(std::string_view modulePath);
std::string SessionActivationText(std::string_view modulePath);
std::string SystemActivationText(std::string_view modulePath);
std::string SystemPolicyText();

}  // namespace quor::host
