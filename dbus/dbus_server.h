#pragma once
// The binding's inside (see dbus_binding.h for what it offers). One server
// holds the bus connection, the direct socket and its connections, the
// exported objects and who holds them, and the LockServer locks of each
// client. Its parts live in files of their own:
//
//   dbus_binding.cpp      start and stop, the bus connection and its clients
//   dbus_direct_server.cpp  the direct socket's connections
//   dbus_peer_driver.cpp  org.freedesktop.DBus as a direct connection sees it
//   dbus_dispatch.cpp     a method call: path, interface, member, arguments,
//                         the call through the type library, the reply
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "automation/class_factory.h"
#include "dbus/caller_credentials.h"
#include "dbus/dbus_object_table.h"
#include "dbus/dbus_settings.h"
#include "dbus/drive_problems.h"
#include "dbus/direct_socket.h"
#include "platform/sd_handle.h"

namespace quor::dbus {

class DBusServer;

// One sd-bus connection the server answers on: the bus daemon connection,
// whose callers are told apart by their sender names, or one direct
// connection, which is one caller.
struct Endpoint {
  DBusServer* server = nullptr;
  platform::ClosedBus bus;  // closed with the endpoint
  bool shared = false;      // the bus daemon connection
  // Direct connections only:
  ClientId client = 0;
  bool permitted = false;
  uid_t peerUid = static_cast<uid_t>(-1);  // from the socket's peer credentials
  std::string uniqueName;  // handed out in Hello
  bool helloDone = false;
  platform::EventSource cleanup;  // the deferred close after a disconnect
  platform::EventSource settle;   // drains what came with the authentication

  ~Endpoint();
};

class DBusServer {
 public:
  using CallerRule = std::function<bool(uid_t, std::span<const gid_t>)>;
  DBusServer(sd_event* loop, ServerMode mode, ComPtr<IClassFactory> managerClass, ComPtr<IClassFactory> romClass,
             CallerRule callerAllowed, Diagnostics diagnostics);
  ~DBusServer();
  DBusServer(const DBusServer&) = delete;
  DBusServer& operator=(const DBusServer&) = delete;

  bool OpenBus(const BusChoice& choice, bool required, std::string* error);
  bool OpenDirectSocket(const std::string& path, std::string* error);
  bool Serving() const { return bus_ != nullptr || socket_.Valid(); }
  std::string BusDescription() const { return bus_ ? busChoice_.Describe() : "none"; }
  std::string SocketPath() const { return socket_.Valid() ? socket_.Path() : std::string(); }

  // The one handler under /quorSPTIService, for every endpoint.
  static int OnObjectMessage(sd_bus_message* m, void* userdata, sd_bus_error* error);

 private:
  struct Caller {
    ClientId client = 0;
    bool permitted = false;
  };
  struct ClientLocks {
    std::int32_t manager = 0;
    std::int32_t rom = 0;
  };
  struct BusClient {
    ClientId client = 0;
    bool checked = false;
    bool permitted = false;
  };

  // dbus_binding.cpp
  Caller BusCaller(sd_bus_message* m);
  // The class object of CD_Manager (`manager`) or CD_Rom; REGDB_E_CLASSNOTREG
  // when there is none.
  HRESULT ClassObject(bool manager, ComPtr<IClassFactory>* out) const;
  bool Permitted(const CallerCredentials& caller) const;
  static int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnBusFilter(sd_bus_message* m, void* userdata, sd_bus_error* error);
  void ForgetClient(ClientId client);
  void OnBusLost();

  // dbus_direct_server.cpp
  static int OnAccept(sd_event_source* source, int fd, uint32_t revents, void* userdata);
  void AcceptOne(int fd);
  static int OnDirectFilter(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnDirectCleanup(sd_event_source* source, void* userdata);
  static int OnDirectSettle(sd_event_source* source, void* userdata);
  void CloseDirect(ClientId client);
  // After each answer: cuts off a direct client that lets replies pile up.
  void AfterReply(Endpoint& endpoint);

  // dbus_peer_driver.cpp: true when `m` was for the bus driver and is answered.
  bool AnswerAsBusDriver(Endpoint& endpoint, sd_bus_message* m);

  // dbus_dispatch.cpp
  int Dispatch(Caller caller, sd_bus_message* m);
  int CallClassObject(Caller caller, sd_bus_message* m, bool manager);
  int CallObject(Caller caller, sd_bus_message* m, const ObjectTable::Found& object);
  int Introspect(sd_bus_message* m, const std::string& path);

  // How long the shutdown waits, at most, for queued replies to go out.
  static constexpr std::uint64_t kShutdownFlushMicroseconds = 2'000'000;

  platform::EventLoopHandle loop_;
  ServerMode mode_;
  ComPtr<IClassFactory> managerClass_;
  ComPtr<IClassFactory> romClass_;
  CallerRule callerAllowed_;
  Diagnostics diagnostics_;
  bool closing_ = false;
  ObjectTable objects_;
  std::map<ClientId, ClientLocks> locks_;
  ClientId nextClient_ = 1;

  // The bus.
  BusChoice busChoice_;
  std::unique_ptr<Endpoint> bus_;
  std::map<std::string, BusClient, std::less<>> busClients_;

  // The direct socket.
  DirectSocketFile socket_;
  platform::EventSource acceptSource_;
  sd_id128_t serverId_{};
  std::map<ClientId, std::unique_ptr<Endpoint>> direct_;
  std::uint64_t nextUniqueName_ = 1;
};

}  // namespace quor::dbus
