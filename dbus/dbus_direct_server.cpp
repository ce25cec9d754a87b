// The direct socket's side of the server: it accepts connections, checks the
// peer's credentials, and runs one sd-bus server connection (D-Bus peer to
// peer) for each, answering the bus driver's part itself.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "dbus/dbus_errors.h"
#include "dbus/dbus_server.h"
#include "dbus/dbus_signatures.h"

namespace quor::dbus {

bool DBusServer::OpenDirectSocket(const std::string& path, std::string* error) {
  DirectSocketFile file = DirectSocketFile::Listen(path, mode_, error);
  if (!file.Valid()) return false;
  const int r = sd_event_add_io(loop_.Get(), acceptSource_.Put(), file.Fd(), EPOLLIN, &DBusServer::OnAccept, this);
  if (r < 0) {
    *error = std::string("cannot watch the direct socket: ") + std::strerror(-r);
    return false;
  }
  socket_ = std::move(file);
  return true;
}

int DBusServer::OnAccept(sd_event_source*, int fd, uint32_t, void* userdata) {
  auto* self = static_cast<DBusServer*>(userdata);
  for (int i = 0; i < 16; ++i) {  // a burst at a time; the loop comes back for more
    const int connection = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) break;
    self->AcceptOne(connection);
  }
  return 0;
}

void DBusServer::AcceptOne(int fd) {
  platform::UniqueFd owned(fd);
  if (closing_ || direct_.size() >= kMaxDirectConnections) return;
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->server = this;
  endpoint->client = nextClient_++;
  CallerCredentials credentials;
  // Callers the run mode does not allow still get a connection: each of
  // their calls is answered with AccessDenied, and none runs.
  endpoint->permitted = PeerCredentials(fd, &credentials) && Permitted(credentials);
  endpoint->peerUid = credentials.uid;
  endpoint->uniqueName = ":1." + std::to_string(nextUniqueName_++);

  if (sd_bus_new(endpoint->bus.Put()) < 0) return;
  sd_bus* bus = endpoint->bus.Get();
  // The connection takes the descriptor; sd-bus itself relies on the peer
  // credentials having been checked before (as above).
  if (sd_bus_set_fd(bus, owned.Get(), owned.Get()) < 0) return;
  owned.Release();
  const std::string description = "quorSPTIService direct " + endpoint->uniqueName;
  if (sd_bus_set_server(bus, 1, serverId_) < 0 || sd_bus_negotiate_fds(bus, 0) < 0 ||
      sd_bus_set_description(bus, description.c_str()) < 0 ||
      sd_bus_add_filter(bus, nullptr, &DBusServer::OnDirectFilter, endpoint.get()) < 0 ||
      sd_bus_add_fallback(bus, nullptr, kObjectRoot, &DBusServer::OnObjectMessage, endpoint.get()) < 0 ||
      sd_bus_attach_event(bus, loop_.Get(), SD_EVENT_PRIORITY_NORMAL) < 0 || sd_bus_start(bus) < 0 ||
      sd_event_add_post(loop_.Get(), endpoint->settle.Put(), &DBusServer::OnDirectSettle, endpoint.get()) < 0)
    return;
  const ClientId client = endpoint->client;
  direct_.emplace(client, std::move(endpoint));
}

int DBusServer::OnDirectFilter(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* endpoint = static_cast<Endpoint*>(userdata);
  DBusServer* self = endpoint->server;
  if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) {
    self->CloseDirect(endpoint->client);
    return 1;
  }
  return self->AnswerAsBusDriver(*endpoint, m) ? 1 : 0;
}

void DBusServer::CloseDirect(ClientId client) {
  const auto it = direct_.find(client);
  if (it == direct_.end() || closing_) return;
  Endpoint& endpoint = *it->second;
  if (endpoint.cleanup) return;
  // The client's references go now; the connection itself is closed from the
  // loop, outside sd-bus's own dispatch of this connection.
  ForgetClient(client);
  sd_event_add_defer(loop_.Get(), endpoint.cleanup.Put(), &DBusServer::OnDirectCleanup, &endpoint);
}

// sd-bus reads the authentication in pieces as large as it can get, so the
// client's first call, sent right behind BEGIN, may already sit in its
// buffer when the authentication ends. No poll sees bytes that have left the
// socket, so until the connection runs, each turn of the loop ends with the
// connection processed for as long as it has something to do.
int DBusServer::OnDirectSettle(sd_event_source* source, void* userdata) {
  auto* endpoint = static_cast<Endpoint*>(userdata);
  int r = 0;
  while ((r = sd_bus_process(endpoint->bus.Get(), nullptr)) > 0) {
  }
  if (r < 0 || sd_bus_is_ready(endpoint->bus.Get()) > 0) sd_event_source_set_enabled(source, SD_EVENT_OFF);
  return 0;
}

int DBusServer::OnDirectCleanup(sd_event_source*, void* userdata) {
  auto* endpoint = static_cast<Endpoint*>(userdata);
  endpoint->server->direct_.erase(endpoint->client);  // destroys the endpoint and this source
  return 0;
}

void DBusServer::AfterReply(Endpoint& endpoint) {
  if (endpoint.shared) return;
  // A client that sends calls without reading the replies is cut off before
  // its replies pile up in the server.
  constexpr std::uint64_t kMaxQueuedReplies = 64;
  std::uint64_t queued = 0;
  if (sd_bus_get_n_queued_write(endpoint.bus.Get(), &queued) >= 0 && queued > kMaxQueuedReplies) {
    sd_bus_close(endpoint.bus.Get());
    CloseDirect(endpoint.client);
  }
}

}  // namespace quor::dbus
