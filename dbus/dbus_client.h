#pragma once
// The client's end of the D-Bus binding: a connection to the server, through
// the bus (to the name quorSPTIService.Server) or straight to its direct
// socket, and the one table-driven call every proxy method goes through.
//
//   auto connection = quor::dbus::ServerConnection::FromEnvironment(&error);
//   quor::ComPtr<quor::ICD_Manager> manager;
//   quor::dbus::ManagerProxy::Create(connection, &manager);   // dbus_proxies.h
//   manager->InitManager();
//
// A connection and its proxies belong to one thread at a time.
//
// Call failures come back as the status of the call, as a remote procedure
// call reports them; LastError() tells the D-Bus error behind one:
//
//   server gone, connection lost    0x800706BA (the RPC server is unavailable)
//   no reply within the time-out    0x800705B4 (time-out)
//   AccessDenied                    E_ACCESSDENIED
//   UnknownObject                   0x80010108 (the object has disconnected)
//   UnknownMethod, UnknownInterface DISP_E_MEMBERNOTFOUND
//   InvalidArgs, LimitsExceeded     E_INVALIDARG
//   a null pointer for an [out]     0x800706F4 (null reference pointer), not sent
//   anything else                   E_FAIL
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "automation/dispatch_value.h"
#include "automation/status.h"
#include "automation/type_library.h"
#include "dbus/dbus_settings.h"
#include "platform/sd_handle.h"

namespace quor::dbus {

inline constexpr HRESULT kRpcServerUnavailable = static_cast<HRESULT>(0x800706BAu);
inline constexpr HRESULT kRpcTimeout = static_cast<HRESULT>(0x800705B4u);
inline constexpr HRESULT kRpcObjectDisconnected = static_cast<HRESULT>(0x80010108u);
inline constexpr HRESULT kRpcNullReference = static_cast<HRESULT>(0x800706F4u);

// Above the longest call the server can make: an entry lookup of two network
// exchanges of at most 60 s each, a drive's SCSI commands of 5 s each; far
// above D-Bus's usual 25 s.
inline constexpr std::chrono::seconds kDefaultCallTimeout{300};

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  // Through a bus, to quorSPTIService.Server (a bus can start the server on
  // the first call when it is registered for activation).
  static std::shared_ptr<ServerConnection> ToBus(const BusChoice& bus, std::string* error);
  // Straight to the direct socket at `path`.
  static std::shared_ptr<ServerConnection> ToSocket(const std::string& path, std::string* error);
  // QUORSPTI_SOCKET when set, or the bus QUORSPTI_BUS names; else the local
  // server's default socket when it answers, the session bus, the service's
  // socket, the system bus, in that order.
  static std::shared_ptr<ServerConnection> FromSettings(const platform::Settings& settings, std::string* error);
  // The same from the process's environment, read as it is now: a client
  // program's one reading of it.
  static std::shared_ptr<ServerConnection> FromEnvironment(std::string* error);

  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  void SetCallTimeout(std::chrono::microseconds timeout) { timeout_ = timeout; }
  bool Direct() const { return destination_.empty(); }
  // The D-Bus error of the last call that failed ("name: message").
  const std::string& LastError() const { return lastError_; }

  // Calls `method` of the object at `path`: sends every SentByCaller value
  // of `args` (one per parameter, in table order), and on success fills
  // every ReturnedToCaller one. Interface references that come back are new
  // proxies, each holding one reference in the server. Returns S_OK with
  // the method's status in *status, or the call's failure (see above).
  HRESULT Invoke(const std::string& path, const TypeDescription& iface, const MethodInfo& method,
                 std::span<DispatchValue> args, HRESULT* status);

  // The class objects' two methods (`manager` picks CD_Manager, else CD_Rom).
  // CreateInstance gives the new object's path, holding one reference.
  HRESULT CreateInstance(bool manager, std::string* path, HRESULT* status);
  HRESULT LockServer(bool manager, bool lock, HRESULT* status);

  // Gives back one reference on `path` without waiting for the answer (a
  // proxy's last Release).
  void ReleaseRemote(const std::string& path);

  sd_bus* Bus() const { return bus_.Get(); }

 private:
  ServerConnection(sd_bus* bus, std::string destination);
  HRESULT Failure(int r, const sd_bus_error& error);
  HRESULT Call(sd_bus_message* call, sd_bus_message** reply);

  platform::FlushedBus bus_;  // sends what is queued (a last Release) before it closes
  std::string destination_;  // empty on the direct socket
  std::chrono::microseconds timeout_ = kDefaultCallTimeout;
  std::string lastError_;
};

}  // namespace quor::dbus
