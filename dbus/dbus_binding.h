#pragma once
// The published classes over D-Bus: the host's seam.
//
// The binding attaches to the host's loop (an sd_event run on the loop
// thread) and serves the class objects registered in automation's class
// registry, the manager and the drive objects, on two ways in:
//
//   - the bus that QUORSPTI_BUS names, under the name quorSPTIService.Server;
//   - the direct socket (QUORSPTI_SOCKET), speaking D-Bus peer to peer on
//     every connection, with no bus daemon between.
//
// Every call reaches the objects inside the loop's dispatch, one at a time.
// As a service every caller is checked first by the host's rule (root,
// groups sudo and wheel, group cdrom); as a local server only its owner and
// root may call.
#include <systemd/sd-event.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "automation/class_factory.h"
#include "dbus/dbus_settings.h"
#include "dbus/drive_problems.h"

namespace quor::dbus {

class DBusServer;

struct DBusBindingSetup {
  sd_event* loop = nullptr;
  ServerMode mode = ServerMode::kLocalServer;
  // Where to serve; by default ServerSettings(mode, environment).
  std::optional<DBusSettings> settings;
  platform::Settings environment;
  // The two class objects; null: the ones registered in automation's class
  // registry at the time of each request.
  ComPtr<IClassFactory> managerClass;
  ComPtr<IClassFactory> romClass;
  // As a service, whether a caller (uid, primary and supplementary groups)
  // may call. Without one a service admits root alone.
  std::function<bool(uid_t, std::span<const gid_t>)> callerAllowed;
  // What quorSPTIService.Diagnostics answers (dbus/drive_problems.h).
  Diagnostics diagnostics;
};

class DBusBinding {
 public:
  // Opens the ways in. Fails (null, with `error` set) when a bus that
  // QUORSPTI_BUS names explicitly cannot be reached or its name is taken,
  // when the direct socket cannot be opened, or when no way in is left. A
  // default bus that is not there (no session bus) is only skipped.
  static std::unique_ptr<DBusBinding> Start(const DBusBindingSetup& setup, std::string* error);

  // Sends the replies still queued (QuitSPTIService's reaches its caller),
  // drops every client's references and locks, leaves the bus and removes
  // the socket. On the loop thread, after the loop has ended and before the
  // class objects are revoked.
  ~DBusBinding();

  DBusBinding(const DBusBinding&) = delete;
  DBusBinding& operator=(const DBusBinding&) = delete;

  // What it serves on: the bus's description ("none" when it serves on no
  // bus) and the socket's path (empty when none).
  std::string BusDescription() const;
  std::string SocketPath() const;

 private:
  explicit DBusBinding(std::unique_ptr<DBusServer> server);
  std::unique_ptr<DBusServer> server_;
};

}  // namespace quor::dbus
