/*
 * Opens sd-bus connections to the server, through a bus or a Unix socket, and carries method calls
 * over them. Invoke, CreateInstance and LockServer each build a message, pass it to Call, which
 * blocks until the reply or the time-out, and read the method's status as the first value of the
 * reply. The returned HRESULT tells whether the call got through, while *status holds what the
 * method answered, so callers test both. A path in an Invoke reply becomes a proxy, and
 * ReleaseRemote gives a reference back without waiting.
 */
#include "dbus/dbus_client.h"

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dbus/bus_connect.h"
#include "dbus/dbus_errors.h"
#include "dbus/dbus_proxies.h"
#include "dbus/dbus_signatures.h"
#include "dbus/dbus_values.h"
#include "platform/sd_handle.h"

namespace quor::dbus {
namespace {

// The client's side of interface references: a path that comes back becomes
// a proxy owning that reference; only this connection's proxies can be sent.
class ClientReferences final : public ReferenceMapper {
 public:
  explicit ClientReferences(std::shared_ptr<ServerConnection> connection) : connection_(std::move(connection)) {}

  // An empty path from ProxyPath means the object cannot be named on this connection; it becomes
  // -EINVAL, the one errno Invoke reports as E_INVALIDARG instead of E_FAIL.
  int ToPath(const ComPtr<ICD_Rom>& object, std::string* path) override {
    if (!object) {
      path->assign(1, '/');
      return 0;
    }
    *path = ProxyPath(object.Get(), connection_.get());
    return path->empty() ? -EINVAL : 0;
  }

  int FromPath(const char* path, ComPtr<ICD_Rom>* object) override {
    if (std::string_view(path) == "/") {
      object->Reset();
      return 0;
    }
    *object = RomProxy::Adopt(connection_, path);
    return 0;
  }

 private:
  std::shared_ptr<ServerConnection> connection_;
};

// A Read reply of 255 frames is 600 KB, and a client holds it twice for a
// moment: in sd-bus's receive buffer and in the byte array it is copied to.
// With the allocator's own thresholds the two together exceed what it keeps
// when they are freed, so every reply came from freshly mapped pages, and the
// page faults cost the client more than the transfer (about 3x the time of
// the same bytes over a plain socket). Replies up to 4 MiB are therefore
// served from the heap, and up to 16 MiB of freed heap is kept for the next
// one. Done once per process, when its first connection is made.
void KeepReplyMemory() {
  // The static's initializer runs on the first call only, and C++ makes concurrent first calls
  // wait for it, so the process-wide mallopt settings are made once.
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    return true;
  }();
  (void)once;
}

// Names are compared in full, and one that is not listed ends as E_FAIL. LimitsExceeded shares
// E_INVALIDARG with InvalidArgs, so a Read the server refuses for its size looks like a bad
// argument; LastError() still tells them apart.
HRESULT StatusOfError(std::string_view name) {
  if (name == kDBusErrorAccessDenied) return E_ACCESSDENIED;
  if (name == kDBusErrorUnknownObject) return kRpcObjectDisconnected;
  if (name == kDBusErrorUnknownMethod || name == kDBusErrorUnknownInterface) return DISP_E_MEMBERNOTFOUND;
  if (name == kDBusErrorInvalidArgs || name == kDBusErrorLimitsExceeded) return E_INVALIDARG;
  if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
      name == "org.freedesktop.DBus.Error.TimedOut")
    return kRpcTimeout;
  if (name == kDBusErrorServiceUnknown || name == kDBusErrorNameHasNoOwner || name == "org.freedesktop.DBus.Error.Disconnected" ||
      name == "org.freedesktop.DBus.Error.NoServer" || name == "org.freedesktop.DBus.Error.Spawn.ChildExited")
    return kRpcServerUnavailable;
  return E_FAIL;
}

}  // namespace

ServerConnection::ServerConnection(sd_bus* bus, std::string destination)
    : bus_(bus), destination_(std::move(destination)) {}

ServerConnection::~ServerConnection() = default;

std::shared_ptr<ServerConnection> ServerConnection::ToBus(const BusChoice& bus, std::string* error) {
  KeepReplyMemory();
  sd_bus* b = nullptr;
  const int r = OpenBus(bus, &b);
  if (r < 0) {
    if (error) *error = SdError("cannot connect to " + bus.Describe(), r);
    return nullptr;
  }
  return std::shared_ptr<ServerConnection>(new ServerConnection(b, kBusName));
}

std::shared_ptr<ServerConnection> ServerConnection::ToSocket(const std::string& path, std::string* error) {
  KeepReplyMemory();
  sd_bus* b = nullptr;
  // Peer to peer: the server is the other end.
  const int r = OpenAddress("unix:path=" + path, false, &b);
  if (r < 0) {
    if (error) *error = SdError("cannot connect to the direct socket " + path, r);
    return nullptr;
  }
  // The empty destination marks a direct connection: Direct() tests it, and the calls below then
  // pass a null destination, as there is no bus to route by name.
  return std::shared_ptr<ServerConnection>(new ServerConnection(b, {}));
}

// A socket or valid bus that is set explicitly decides the result, with no fallback when it fails.
// The defaults after them are only tried: they pass a null error and a failure moves on to the
// next, so the error a caller sees there is that of the system bus, the last one.
std::shared_ptr<ServerConnection> ServerConnection::FromSettings(const platform::Settings& settings,
                                                                 std::string* error) {
  using platform::Settings;
  if (const auto socket = Settings::NonEmpty(settings.socket); socket && *socket != "none")
    return ToSocket(std::string(*socket), error);
  if (const auto bus = Settings::NonEmpty(settings.bus)) {
    bool valid = false;
    const BusChoice choice = BusChoice::Parse(std::string(*bus), &valid);
    // The kind kNone, or a value that does not parse, gives nothing to connect to, so the search
    // goes on with the defaults.
    if (valid && choice.kind != BusChoice::Kind::kNone) return ToBus(choice, error);
  }
  const std::string local = LocalServerSocketPath(settings);
  if (IsSocket(local)) {
    if (auto connection = ToSocket(local, nullptr)) return connection;
  }
  if (SessionBusAvailable(settings)) {
    if (auto connection = ToBus(BusChoice{BusChoice::Kind::kSession, {}}, nullptr)) return connection;
  }
  const std::string service = ServiceSocketPath();
  if (IsSocket(service)) {
    if (auto connection = ToSocket(service, nullptr)) return connection;
  }
  return ToBus(BusChoice{BusChoice::Kind::kSystem, {}}, error);
}

std::shared_ptr<ServerConnection> ServerConnection::FromEnvironment(std::string* error) {
  return FromSettings(platform::Settings::FromEnvironment(), error);
}

// Here r is a negative errno. A D-Bus name decides the status when there is one; callers without a
// D-Bus error pass an empty sd_bus_error and are judged by errno alone. For example, -EPIPE with
// no name gives 0x800706BA.
HRESULT ServerConnection::Failure(int r, const sd_bus_error& error) {
  const bool named = sd_bus_error_is_set(&error);
  lastError_ = named ? std::string(error.name) + ": " + (error.message ? error.message : "") : std::strerror(-r);
  // sd-bus names a failure of its own side "System.Error.E..." after the
  // errno (a connection closed or never made); the errno tells what it was.
  if (named && !std::string_view(error.name).starts_with("System.Error.")) return StatusOfError(error.name);
  if (r == -ETIMEDOUT) return kRpcTimeout;
  if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ECONNREFUSED || r == -ENOENT) return kRpcServerUnavailable;
  return E_FAIL;
}

HRESULT ServerConnection::Call(sd_bus_message* call, sd_bus_message** reply) {
  sd_bus_error error{};
  // sd_bus_call takes microseconds, so the default of 300 s goes out as 300,000,000. Zero would
  // select sd-bus's own default time-out.
  const int r = sd_bus_call(bus_.Get(), call, static_cast<std::uint64_t>(timeout_.count()), &error, reply);
  const HRESULT hr = r < 0 ? Failure(r, error) : S_OK;
  sd_bus_error_free(&error);
  return hr;
}

HRESULT ServerConnection::Invoke(const std::string& path, const TypeDescription& iface, const MethodInfo& method,
                                 std::span<DispatchValue> args, HRESULT* status) {
  const auto params = method.Params();
  if (args.size() != params.size()) return DISP_E_BADPARAMCOUNT;
  const std::string interface = InterfaceName(iface);
  const std::string member(method.name);
  platform::BusMessage call;
  int r = sd_bus_message_new_method_call(bus_.Get(), call.Put(), destination_.empty() ? nullptr : destination_.c_str(),
                                         path.c_str(), interface.c_str(), member.c_str());
  // shared_from_this needs a shared_ptr owner; the private constructor and the two factory
  // functions see to that.
  ClientReferences references(shared_from_this());
  for (std::size_t i = 0; r >= 0 && i < params.size(); ++i)
    if (params[i].SentByCaller()) r = AppendDispatchValue(call.Get(), params[i].type, args[i], references);
  if (r < 0) {
    lastError_ = "the call cannot be written: " + std::string(std::strerror(-r));
    return r == -EINVAL ? E_INVALIDARG : E_FAIL;
  }
  platform::BusMessage reply;
  if (const HRESULT hr = Call(call.Get(), reply.Put()); Failed(hr)) return hr;
  // The reply must have exactly the types the row promises before any value is read, since the
  // reads below go by the row and not by the message.
  if (OutSignature(method) != sd_bus_message_get_signature(reply.Get(), 1)) {
    lastError_ = "the reply of " + member + " has the signature '" + sd_bus_message_get_signature(reply.Get(), 1) + "'";
    return E_FAIL;
  }
  // The status is kept in a local until every value is read. If a read fails halfway, *status is
  // untouched, though some of args may already be overwritten.
  HRESULT methodStatus = S_OK;
  r = sd_bus_message_read_basic(reply.Get(), 'i', &methodStatus);
  for (std::size_t i = 0; r >= 0 && i < params.size(); ++i)
    if (params[i].ReturnedToCaller()) r = ReadDispatchValue(reply.Get(), params[i].type, &args[i], references);
  if (r < 0) {
    lastError_ = "the reply of " + member + " cannot be read: " + std::strerror(-r);
    return E_FAIL;
  }
  *status = methodStatus;
  return S_OK;
}

HRESULT ServerConnection::CreateInstance(bool manager, std::string* path, HRESULT* status) {
  platform::BusMessage call;
  platform::BusMessage reply;
  int r = sd_bus_message_new_method_call(bus_.Get(), call.Put(), destination_.empty() ? nullptr : destination_.c_str(),
                                         manager ? kManagerClassPath : kRomClassPath, kClassFactoryInterface,
                                         "CreateInstance");
  if (r < 0) return Failure(r, sd_bus_error{});
  if (const HRESULT hr = Call(call.Get(), reply.Put()); Failed(hr)) return hr;
  const char* object = nullptr;
  // object points into the reply, so the path is copied before the reply is released. When the
  // server's class object fails, the path is "/" and *status says why; S_OK from here does not
  // mean that an object exists.
  if ((r = sd_bus_message_read(reply.Get(), "io", status, &object)) < 0) return Failure(r, sd_bus_error{});
  *path = object;
  return S_OK;
}

HRESULT ServerConnection::LockServer(bool manager, bool lock, HRESULT* status) {
  platform::BusMessage call;
  platform::BusMessage reply;
  int r = sd_bus_message_new_method_call(bus_.Get(), call.Put(), destination_.empty() ? nullptr : destination_.c_str(),
                                         manager ? kManagerClassPath : kRomClassPath, kClassFactoryInterface,
                                         "LockServer");
  if (r >= 0) r = sd_bus_message_append(call.Get(), "b", lock ? 1 : 0);
  if (r < 0) return Failure(r, sd_bus_error{});
  if (const HRESULT hr = Call(call.Get(), reply.Put()); Failed(hr)) return hr;
  if ((r = sd_bus_message_read(reply.Get(), "i", status)) < 0) return Failure(r, sd_bus_error{});
  return S_OK;
}

void ServerConnection::ReleaseRemote(const std::string& path) {
  platform::BusMessage call;
  if (sd_bus_message_new_method_call(bus_.Get(), call.Put(), destination_.empty() ? nullptr : destination_.c_str(),
                                     path.c_str(), kUnknownInterface, "Release") < 0)
    return;
  // With no reply expected the server answers nothing, so no unread replies gather on this side.
  // Errors are dropped, as the function has no way to report them.
  sd_bus_message_set_expect_reply(call.Get(), 0);
  sd_bus_send(bus_.Get(), call.Get(), nullptr);
}

}  // namespace quor::dbus
