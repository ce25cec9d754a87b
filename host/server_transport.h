#pragma once
// The seam between the host and whatever carries clients' calls to the
// objects (the D-Bus binding). The host makes the loop, registers the class
// objects and then starts the transport on the loop thread; the transport
// attaches its sockets to the loop and carries every call on it. After the
// loop has ended, the host destroys the transport (which sends what replies
// are pending, drops every client's references and locks and closes its
// ways in), then revokes the class objects.
#include <sys/types.h>

#include <systemd/sd-event.h>

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "automation/class_factory.h"
#include "platform/settings.h"

namespace quor::host {

struct TransportSetup {
  sd_event* loop = nullptr;  // the loop thread's event loop
  bool serviceMode = false;  // a service, else a local server
  ComPtr<IClassFactory> managerClass;  // CD_Manager's class object
  ComPtr<IClassFactory> romClass;      // CD_Rom's class object
  // In service mode, whether a caller (its uid, its primary and
  // supplementary groups) may call; every call's sender is asked about
  // before the call runs. Empty in local-server mode, where the transport
  // admits only the server's owner (and root).
  std::function<bool(uid_t, std::span<const gid_t>)> callerAllowed;
};

class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
};

// Makes a started transport, or null with the reason in `error`.
using TransportFactory = std::function<std::unique_ptr<ServerTransport>(TransportSetup setup, std::string* error)>;

// The program's transport (default_transport.cpp), on the bus and the
// direct socket that `environment` names.
TransportFactory DefaultTransport(const platform::Settings& environment);

}  // namespace quor::host
