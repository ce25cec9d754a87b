/*
 * Runs the server's bus connection and keeps account of what each client holds. DBusBinding::Start
 * builds a DBusServer, opens the bus and then the direct socket, and gives up if neither serves.
 * Each bus sender is given a client id and is checked once, at its first call. When the sender
 * leaves the bus, or the bus itself is lost, ForgetClient drops the objects and class locks held
 * under that id. The destructor does the same for the remaining clients after flushing queued
 * replies.
 */
#include "dbus/dbus_binding.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "automation/class_registry.h"
#include "automation/quit_request.h"
#include "dbus/bus_connect.h"
#include "dbus/dbus_server.h"
#include "dbus/dbus_signatures.h"

namespace quor::dbus {
namespace {

// The monotonic clock keeps a deadline valid when the wall clock is set during the wait.
std::uint64_t MonotonicMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Sends what `bus` still has queued, waiting no later than `deadline` (a
// client that stopped reading must not hold the server's end).
void FlushUntil(sd_bus* bus, std::uint64_t deadline) {
  for (;;) {
    std::uint64_t queued = 0;
    if (sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0) return;
    // One call does one step of work, which may be dispatching an incoming message instead of
    // writing, so the queue is measured again before waiting.
    if (sd_bus_process(bus, nullptr) < 0) return;
    if (sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0) return;
    const std::uint64_t now = MonotonicMicroseconds();
    if (now >= deadline) return;
    // The check above keeps this difference above zero; as unsigned numbers, a passed deadline
    // would otherwise become a huge wait.
    if (sd_bus_wait(bus, deadline - now) < 0) return;
  }
}

}  // namespace

Endpoint::~Endpoint() {
  // The sources first, then the connection leaves the loop before it closes.
  cleanup.Reset();
  settle.Reset();
  if (bus) sd_bus_detach_event(bus.Get());
}

DBusServer::DBusServer(sd_event* loop, ServerMode mode, ComPtr<IClassFactory> managerClass,
                       ComPtr<IClassFactory> romClass, CallerRule callerAllowed, Diagnostics diagnostics)
    : loop_(sd_event_ref(loop)),
      mode_(mode),
      managerClass_(std::move(managerClass)),
      romClass_(std::move(romClass)),
      callerAllowed_(std::move(callerAllowed)),
      diagnostics_(std::move(diagnostics)) {
  sd_id128_randomize(&serverId_);
}

// A factory handed to the constructor takes precedence; without one, the class registry is asked
// for the class.
HRESULT DBusServer::ClassObject(bool manager, ComPtr<IClassFactory>* out) const {
  const ComPtr<IClassFactory>& given = manager ? managerClass_ : romClass_;
  if (given) {
    *out = given;
    return S_OK;
  }
  return GetClassObject(manager ? CLSID_CD_Manager : CLSID_CD_Rom, out->Put());
}

DBusServer::~DBusServer() {
  // The replies still queued go out first (the 0 of the QuitSPTIService that
  // ended the loop among them); calls that arrive meanwhile are refused.
  closing_ = true;
  // One deadline is shared by the bus and all direct clients, so several stalled clients together
  // cannot stretch the shutdown beyond this single allowance.
  const std::uint64_t deadline = MonotonicMicroseconds() + kShutdownFlushMicroseconds;
  if (bus_) FlushUntil(bus_->bus.Get(), deadline);
  for (auto& [client, endpoint] : direct_) FlushUntil(endpoint->bus.Get(), deadline);
  acceptSource_.Reset();
  direct_.clear();
  bus_.reset();
  socket_ = DirectSocketFile();
  // Then every client's references and locks are let go, while the class
  // objects are still registered.
  objects_.Clear();
  // The ids are copied first because ForgetClient erases from locks_, which would invalidate the
  // iterator of a loop running over it.
  std::vector<ClientId> lockers;
  for (const auto& [client, held] : locks_) lockers.push_back(client);
  for (const ClientId client : lockers) ForgetClient(client);
}

// In service mode the host's rule decides, and without a rule only root is admitted. In other
// modes root and the server's own effective user are admitted.
bool DBusServer::Permitted(const CallerCredentials& caller) const {
  if (mode_ == ServerMode::kService)
    return callerAllowed_ ? callerAllowed_(caller.uid, caller.groups) : caller.uid == 0;
  return caller.uid == 0 || caller.uid == ::geteuid();
}

bool DBusServer::OpenBus(const BusChoice& choice, bool required, std::string* error) {
  if (choice.kind == BusChoice::Kind::kNone) return true;
  busChoice_ = choice;
  sd_bus* bus = nullptr;
  int r = dbus::OpenBus(choice, &bus);
  if (r < 0) {
    if (!required) return true;  // the default bus is not running here: the direct socket serves alone
    *error = SdError("cannot connect to " + choice.Describe(), r);
    return false;
  }
  // The handlers receive this endpoint's raw pointer. Moving the unique_ptr into bus_ later leaves
  // the object at the same address, so the pointer stays valid. On an early return the endpoint's
  // destructor takes the connection off the loop.
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->server = this;
  endpoint->bus = platform::ClosedBus(bus);
  endpoint->shared = true;
  sd_bus_set_description(bus, "quorSPTIService bus");
  if ((r = sd_bus_attach_event(bus, loop_.Get(), SD_EVENT_PRIORITY_NORMAL)) < 0 ||
      (r = sd_bus_add_fallback(bus, nullptr, kObjectRoot, &DBusServer::OnObjectMessage, endpoint.get())) < 0 ||
      (r = sd_bus_add_filter(bus, nullptr, &DBusServer::OnBusFilter, endpoint.get())) < 0 ||
      (r = sd_bus_add_match(bus, nullptr,
                            "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                            "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg2=''",
                            &DBusServer::OnNameOwnerChanged, this)) < 0) {
    *error = SdError("cannot serve on " + choice.Describe(), r);
    return false;
  }
  // The name is requested last, so that whoever finds it meets handlers already in place. With
  // flags 0 the request does not queue behind a present owner but fails with -EEXIST.
  r = sd_bus_request_name(bus, kBusName, 0);
  if (r < 0) {
    *error = r == -EEXIST ? std::string("the name ") + kBusName + " is owned already on " + choice.Describe() +
                                ": another server runs"
                          : SdError(std::string("cannot own the name ") + kBusName + " on " + choice.Describe(), r);
    return false;
  }
  bus_ = std::move(endpoint);
  return true;
}

// Maps a message's sender to a client id and a verdict. The daemon is asked only at the first
// message; the answer, a refusal included, is kept until the sender's entry is erased. A failed
// credentials query counts as not permitted.
DBusServer::Caller DBusServer::BusCaller(sd_bus_message* m) {
  const char* sender = sd_bus_message_get_sender(m);
  if (sender == nullptr) return {};
  auto it = busClients_.find(std::string_view(sender));
  if (it == busClients_.end()) it = busClients_.emplace(sender, BusClient{nextClient_++, false, false}).first;
  BusClient& client = it->second;
  if (!client.checked) {
    // sd-bus alone gets no groups on a bus connection: the daemon knows them.
    CallerCredentials credentials;
    client.permitted = BusCallerCredentials(bus_->bus.Get(), sender, &credentials) && Permitted(credentials);
    client.checked = true;
  }
  return {client.client, client.permitted};
}

// An empty new owner means that the name has gone from the bus. Names that never called are not in
// the map and are passed over. The id is copied out before the erase, which invalidates the
// iterator.
int DBusServer::OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<DBusServer*>(userdata);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || *newOwner != '\0') return 0;
  const auto it = self->busClients_.find(std::string_view(name));
  if (it == self->busClients_.end()) return 0;
  const ClientId client = it->second.client;
  self->busClients_.erase(it);
  self->ForgetClient(client);
  return 0;
}

int DBusServer::OnBusFilter(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* endpoint = static_cast<Endpoint*>(userdata);
  // sd-bus itself produces this local signal when the connection ends. Returning 0 lets the
  // message go on to other handlers.
  if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) endpoint->server->OnBusLost();
  return 0;
}

void DBusServer::OnBusLost() {
  // The daemon went away: its clients can no longer call or release.
  std::vector<ClientId> clients;
  for (const auto& [name, client] : busClients_) clients.push_back(client.client);
  busClients_.clear();
  for (const ClientId client : clients) ForgetClient(client);
  // With a valid direct socket the server stays up for its direct clients; otherwise the loop is
  // asked to end.
  if (!socket_.Valid()) PostQuitRequest();  // no way in is left
}

// Releases a client's objects, then its class locks. A second call for the same id finds no lock
// entry, so nothing is unlocked twice.
void DBusServer::ForgetClient(ClientId client) {
  objects_.DropClient(client);
  const auto it = locks_.find(client);
  if (it == locks_.end()) return;
  const ClientLocks held = it->second;
  locks_.erase(it);
  for (const bool manager : {true, false}) {
    ComPtr<IClassFactory> factory;
    if (Failed(ClassObject(manager, &factory))) continue;
    // Each lock taken is undone singly: a client holding two manager locks and one rom lock causes
    // two unlocks on the first factory and one on the second.
    for (std::int32_t i = manager ? held.manager : held.rom; i > 0; --i) factory->LockServer(false);
  }
}

std::unique_ptr<DBusBinding> DBusBinding::Start(const DBusBindingSetup& setup, std::string* error) {
  std::string ignored;
  // A local string stands in for a null pointer, so the code below can write *error without
  // testing it.
  if (error == nullptr) error = &ignored;
  if (setup.loop == nullptr) {
    *error = "no loop to serve on";
    return nullptr;
  }
  std::string settingsError;
  const DBusSettings settings = setup.settings ? *setup.settings : ServerSettings(setup.mode, setup.environment, &settingsError);
  auto server = std::make_unique<DBusServer>(setup.loop, setup.mode, setup.managerClass, setup.romClass,
                                             setup.callerAllowed, setup.diagnostics);
  // Bus before socket: if the name is already owned, the start fails before a socket is opened. An
  // early return destroys the server, which closes what was opened so far.
  if (!server->OpenBus(settings.bus, settings.busRequired, error)) return nullptr;
  if (!settings.socketPath.empty() && !server->OpenDirectSocket(settings.socketPath, error)) return nullptr;
  // Reached with nothing open when, for example, an optional bus was not running and no socket
  // path is set.
  if (!server->Serving()) {
    *error = "neither a bus nor a direct socket to serve on (QUORSPTI_BUS, QUORSPTI_SOCKET)";
    if (!settingsError.empty()) *error += "; " + settingsError;
    return nullptr;
  }
  return std::unique_ptr<DBusBinding>(new DBusBinding(std::move(server)));
}

DBusBinding::DBusBinding(std::unique_ptr<DBusServer> server) : server_(std::move(server)) {}
DBusBinding::~DBusBinding() = default;

std::string DBusBinding::BusDescription() const { return server_->BusDescription(); }
std::string DBusBinding::SocketPath() const { return server_->SocketPath(); }

}  // namespace quor::dbus
