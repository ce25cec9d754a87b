// One method call, from the message to the reply. The path names the object
// (a class object, the manager, a drive object, or a folder of them), the
// interface and member name the type-library row, the row gives the
// signature to check and the values to read, and the call goes through the
// same InvokeMethod an in-process caller uses. A call that is refused here
// (an unknown object, interface or method, a wrong signature, an argument
// naming no object, too much data) gets a D-Bus error and runs nothing.
#include <cinttypes>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "automation/class_registry.h"
#include "automation/type_library.h"
#include "dbus/dbus_errors.h"
#include "dbus/dbus_interface_xml.h"
#include "dbus/dbus_server.h"
#include "dbus/dbus_signatures.h"
#include "dbus/dbus_values.h"
#include "dbus/drive_problems.h"
#include "platform/sd_handle.h"

namespace quor::dbus {
namespace {

constexpr std::string_view kIntrospectable = "org.freedesktop.DBus.Introspectable";

// The replies whose size an argument decides, checked before the call: Read
// hands back inNumFramesToRead frames of 2352 bytes.
struct ReplyBound {
  std::string_view method;
  std::string_view param;
  std::uint64_t bytesPerUnit;
};
constexpr ReplyBound kRomReplyBounds[] = {{"Read", "inNumFramesToRead", 2352}};

// sd-bus returns a null pointer for a header field the message lacks, such as the optional
// interface, and a string_view must not be built from null. An absent field therefore reads as
// empty.
std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The server's side of interface references: what goes out is exported for
// the calling client; what comes in must be a drive object the server holds
// for someone.
class ServerReferences final : public ReferenceMapper {
 public:
  ServerReferences(ObjectTable& objects, ClientId client) : objects_(objects), client_(client) {}

  int ToPath(const ComPtr<ICD_Rom>& object, std::string* path) override {
    if (!object) {
      path->assign(1, '/');  // (assigning the literal trips a GCC 12 false warning)
      return 0;
    }
    // COM lets an object hand out different pointers for its interfaces, but its IUnknown pointer
    // is the same each time, so the table is given that one as the object's identity. Export books
    // the reference to client_.
    ComPtr<IUnknown> identity;
    if (Failed(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put())))) return -EINVAL;
    *path = objects_.Export(client_, ObjectKind::kRom, std::move(identity));
    return 0;
  }

  // -ENXIO stands for a path that names no drive object, the manager's own path included;
  // CallObject picks it out to give the argument its own error text.
  int FromPath(const char* path, ComPtr<ICD_Rom>* object) override {
    if (Text(path) == "/") {
      object->Reset();
      return 0;
    }
    const auto found = objects_.Find(Text(path));
    if (!found || found->kind != ObjectKind::kRom) return -ENXIO;
    return Failed(found->object->QueryInterface(IID_ICD_Rom, reinterpret_cast<void**>(object->Put()))) ? -ENXIO : 0;
  }

 private:
  ObjectTable& objects_;
  ClientId client_;
};

const TypeDescription& ClassDescription(bool manager) {
  return *TypeLibrary().FindType(manager ? CLSID_CD_Manager : CLSID_CD_Rom);
}

int ReplyUnknownObject(sd_bus_message* m) {
  return sd_bus_reply_method_errorf(m, kDBusErrorUnknownObject,
                                    "No object at %s: it was never handed out, or every holder released it",
                                    sd_bus_message_get_path(m));
}

int ReplyUnknownInterface(sd_bus_message* m) {
  return sd_bus_reply_method_errorf(m, kDBusErrorUnknownInterface, "Object %s has no interface %s",
                                    sd_bus_message_get_path(m), sd_bus_message_get_interface(m));
}

int ReplyUnknownMethod(sd_bus_message* m, std::string_view interface) {
  return sd_bus_reply_method_errorf(m, kDBusErrorUnknownMethod, "Interface %s of %s has no method %s",
                                    std::string(interface).c_str(), sd_bus_message_get_path(m),
                                    sd_bus_message_get_member(m));
}

// True when the call's arguments are `expected`; else the error is sent.
bool CheckSignature(sd_bus_message* m, std::string_view interface, const std::string& expected) {
  const std::string_view actual = Text(sd_bus_message_get_signature(m, 1));
  if (actual == expected) return true;
  sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "Invalid arguments '%s' to call %s.%s(), expecting '%s'",
                             std::string(actual).c_str(), std::string(interface).c_str(),
                             sd_bus_message_get_member(m), expected.c_str());
  return false;
}

// The size check a row of kRomReplyBounds asks for; false when the reply
// would be too large (the error is sent).
bool WithinReplyBound(sd_bus_message* m, const TypeDescription& iface, const MethodInfo& method,
                      const std::vector<DispatchValue>& args) {
  // The descriptions are compared by address, which works because CallObject passes on the very
  // reference ICD_RomDescription() returns.
  if (&iface != &ICD_RomDescription()) return true;
  for (const ReplyBound& bound : kRomReplyBounds) {
    if (bound.method != method.name) continue;
    const auto params = method.Params();
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name != bound.param) continue;
      const auto* count = std::get_if<std::int32_t>(&args[i]);
      // A count of zero or less passes, leaving the answer to the method itself; cast to unsigned,
      // -1 would otherwise look like an enormous request.
      if (count == nullptr || *count <= 0) continue;
      // The product is taken in 64 bits: from 1,826,092 frames on it would no longer fit in 32.
      if (static_cast<std::uint64_t>(*count) * bound.bytesPerUnit > kMaxReplyBytes) {
        sd_bus_reply_method_errorf(m, kDBusErrorLimitsExceeded,
                                   "%s of %" PRId32 " would need a reply above %lu bytes; ask for less at a time",
                                   std::string(method.name).c_str(), *count, kMaxReplyBytes);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Returning 0 lets other handlers have the message, and returning 1 ends its handling. Once a
// method call is recognised the result is 1, whatever Dispatch returned, because refusals and
// failures are answered with D-Bus errors of their own.
int DBusServer::OnObjectMessage(sd_bus_message* m, void* userdata, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  auto* endpoint = static_cast<Endpoint*>(userdata);
  DBusServer* self = endpoint->server;
  if (self->closing_) {
    sd_bus_reply_method_errorf(m, kDBusErrorFailed, "The server is shutting down");
    return 1;
  }
  // One bus endpoint carries the calls of many clients, so the caller is worked out for each
  // message. A direct endpoint has a single peer, whose permission was settled when it was
  // accepted.
  const Caller caller = endpoint->shared ? self->BusCaller(m) : Caller{endpoint->client, endpoint->permitted};
  if (!caller.permitted) {
    sd_bus_reply_method_errorf(m, kDBusErrorAccessDenied,
                               self->mode_ == ServerMode::kService
                                   ? "Only root and the members of groups sudo, wheel and cdrom may call this service"
                                   : "Only the user who runs this server (and root) may call it");
  } else {
    self->Dispatch(caller, m);
  }
  // This comes last because it may close a direct connection whose unread replies have piled up.
  // The endpoint itself is only destroyed later from the loop, so the reference stays good here.
  self->AfterReply(*endpoint);
  return 1;
}

// Introspection is answered first, for any path. Then come the two class objects at their fixed
// paths, then the objects in the table, and the bare folders last, as they answer nothing but
// introspection. D-Bus lets a caller leave out the interface, which is why an empty one is
// accepted and the member name alone decides.
int DBusServer::Dispatch(Caller caller, sd_bus_message* m) {
  const std::string path(Text(sd_bus_message_get_path(m)));
  const std::string_view interface = Text(sd_bus_message_get_interface(m));
  const std::string_view member = Text(sd_bus_message_get_member(m));

  if (interface == kIntrospectable || (interface.empty() && member == "Introspect")) {
    if (member != "Introspect") return ReplyUnknownMethod(m, kIntrospectable);
    if (!CheckSignature(m, kIntrospectable, "")) return 0;
    return Introspect(m, path);
  }
  if (path == kManagerClassPath) return CallClassObject(caller, m, true);
  if (path == kRomClassPath) return CallClassObject(caller, m, false);
  if (const auto found = objects_.Find(path)) return CallObject(caller, m, *found);
  if (path == kObjectRoot || path == kRomFolder) {
    return interface.empty() ? ReplyUnknownMethod(m, kIntrospectable) : ReplyUnknownInterface(m);
  }
  return ReplyUnknownObject(m);
}

int DBusServer::Introspect(sd_bus_message* m, const std::string& path) {
  std::string xml;
  if (path == kObjectRoot) {
    std::vector<std::string> children = {"CD_Manager", "CD_Rom"};
    if (objects_.Find(kManagerPath)) children.emplace_back("Manager");
    if (!objects_.RomPaths().empty()) children.emplace_back("Rom");
    xml = IntrospectFolder(children);
  } else if (path == kRomFolder) {
    std::vector<std::string> children;
    // Cuts the folder and the slash after it, since introspection names children relative to their
    // parent: with a folder /a/Rom, the path /a/Rom/7 becomes 7.
    for (const std::string& rom : objects_.RomPaths()) children.push_back(rom.substr(std::strlen(kRomFolder) + 1));
    xml = IntrospectFolder(children);
  } else if (path == kManagerClassPath || path == kRomClassPath) {
    xml = IntrospectClassObject(ClassDescription(path == kManagerClassPath));
  } else if (const auto found = objects_.Find(path)) {
    xml = found->kind == ObjectKind::kManager ? WithDiagnostics(IntrospectObject(ICD_ManagerDescription()))
                                              : IntrospectObject(ICD_RomDescription());
  } else {
    return ReplyUnknownObject(m);
  }
  return sd_bus_reply_method_return(m, "s", xml.c_str());
}

int DBusServer::CallClassObject(Caller caller, sd_bus_message* m, bool manager) {
  const std::string_view interface = Text(sd_bus_message_get_interface(m));
  const std::string_view member = Text(sd_bus_message_get_member(m));
  if (!interface.empty() && interface != kClassFactoryInterface) return ReplyUnknownInterface(m);

  if (member == "CreateInstance") {
    if (!CheckSignature(m, kClassFactoryInterface, "")) return 0;
    // Only CD_Rom's makes a new object each time.
    if (!manager && objects_.ObjectsHeldBy(caller.client) >= kMaxObjectsPerClient)
      return sd_bus_reply_method_errorf(m, kDBusErrorLimitsExceeded,
                                        "This connection holds %zu objects already; release some before creating more",
                                        kMaxObjectsPerClient);
    // The first limit is per client; this one counts the drive objects of all clients together.
    // Both are tested before the factory is asked, so a refused call creates nothing.
    if (!manager && objects_.Count(ObjectKind::kRom) >= kMaxDriveObjects)
      return sd_bus_reply_method_errorf(m, kDBusErrorLimitsExceeded,
                                        "The server's clients hold %zu drive objects already; try again later",
                                        kMaxDriveObjects);
    ComPtr<IClassFactory> factory;
    HRESULT status = ClassObject(manager, &factory);
    ComPtr<IUnknown> object;
    if (Succeeded(status))
      status = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Put()));
    // A factory failure is a normal reply and not a D-Bus error, so the client gets the factory's
    // status. The path slot still needs a valid object path, and "/" stands for no object.
    if (Failed(status) || !object) return sd_bus_reply_method_return(m, "io", status, "/");
    const std::string path =
        objects_.Export(caller.client, manager ? ObjectKind::kManager : ObjectKind::kRom, std::move(object));
    return sd_bus_reply_method_return(m, "io", status, path.c_str());
  }
  if (member == "LockServer") {
    if (!CheckSignature(m, kClassFactoryInterface, "b")) return 0;
    // sd-bus stores a D-Bus boolean in an int, so a C++ bool here would be written past its end.
    int lock = 0;
    if (sd_bus_message_read_basic(m, 'b', &lock) < 0)
      return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "LockServer takes one boolean");
    ComPtr<IClassFactory> factory;
    HRESULT status = ClassObject(manager, &factory);
    if (Failed(status)) return sd_bus_reply_method_return(m, "i", status);
    // Locks are counted per client and per class, and held moves only when the factory succeeded,
    // so it equals what this client can still give back. With a willing factory, two locks and
    // three unlocks take it through 1, 2, 1, 0, and the third unlock gets E_UNEXPECTED without
    // reaching the factory.
    std::int32_t& held = manager ? locks_[caller.client].manager : locks_[caller.client].rom;
    if (lock != 0) {
      status = factory->LockServer(true);
      if (Succeeded(status)) ++held;
    } else if (held == 0) {
      // Only the locks this connection took are its to give back.
      status = E_UNEXPECTED;
    } else {
      status = factory->LockServer(false);
      if (Succeeded(status)) --held;
    }
    return sd_bus_reply_method_return(m, "i", status);
  }
  return ReplyUnknownMethod(m, kClassFactoryInterface);
}

int DBusServer::CallObject(Caller caller, sd_bus_message* m, const ObjectTable::Found& found) {
  const TypeDescription& iface = found.kind == ObjectKind::kManager ? ICD_ManagerDescription() : ICD_RomDescription();
  const std::string name = InterfaceName(iface);
  const std::string_view interface = Text(sd_bus_message_get_interface(m));
  const std::string_view member = Text(sd_bus_message_get_member(m));

  if (interface == kUnknownInterface || (interface.empty() && member == "Release")) {
    if (member != "Release") return ReplyUnknownMethod(m, kUnknownInterface);
    if (!CheckSignature(m, kUnknownInterface, "")) return 0;
    // Only the caller's own reference can be given back. An object that lives on through another
    // client still yields an empty result here, and the caller gets an error instead of a count.
    const auto left = objects_.Release(caller.client, Text(sd_bus_message_get_path(m)));
    if (!left)
      return sd_bus_reply_method_errorf(m, kDBusErrorNoReference, "This connection holds no reference on %s",
                                        sd_bus_message_get_path(m));
    return sd_bus_reply_method_return(m, "u", *left);
  }
  if (found.kind == ObjectKind::kManager && interface == kDiagnosticsInterface) return ReplyDiagnostics(m, diagnostics_);
  if (!interface.empty() && interface != name) return ReplyUnknownInterface(m);
  const MethodInfo* method = FindMember(iface, member);
  if (method == nullptr) return ReplyUnknownMethod(m, name);
  if (!CheckSignature(m, name, InSignature(*method))) return 0;

  ServerReferences references(objects_, caller.client);
  const auto params = method->Params();
  // One slot per parameter, so that index i means the same in params and args. Slots for values
  // that only come back stay at their default here and are left for the call to fill.
  std::vector<DispatchValue> args(params.size());
  std::size_t argumentBytes = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].SentByCaller()) continue;
    const int r = ReadDispatchValue(m, params[i].type, &args[i], references);
    if (r == -ENXIO)
      return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "Argument %s of %s names no drive object of this server",
                                        std::string(params[i].name).c_str(), std::string(method->name).c_str());
    if (r < 0)
      return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "Argument %s of %s cannot be read: %s",
                                        std::string(params[i].name).c_str(), std::string(method->name).c_str(),
                                        std::strerror(-r));
    argumentBytes += WireSize(args[i]);
  }
  // The argument total and the bound on the reply are both settled before InvokeMethodOn, so a
  // call refused for either has had no effect on the object.
  if (argumentBytes > kMaxArgumentBytes)
    return sd_bus_reply_method_errorf(m, kDBusErrorLimitsExceeded, "The arguments of %s exceed %lu bytes",
                                      std::string(method->name).c_str(), kMaxArgumentBytes);
  if (!WithinReplyBound(m, iface, *method, args)) return 0;

  HRESULT status = S_OK;
  // hr says whether the method could be called, status what it returned. A failing status is still
  // an ordinary reply that carries the out values, and only hr becomes a D-Bus error. Any hr other
  // than S_OK counts, success codes such as S_FALSE included.
  const HRESULT hr = InvokeMethodOn(found.object, iface, method->dispid, args, &status);
  if (hr != S_OK)
    return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "%s could not be called: 0x%08" PRIX32,
                                      std::string(method->name).c_str(), static_cast<std::uint32_t>(hr));

  // The real size is known only now, after the method has run. A reply refused here therefore
  // differs from the refusals above: what the method did stands, and only its results are
  // withheld.
  std::size_t replyBytes = 16;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].ReturnedToCaller()) replyBytes += WireSize(args[i]);
  if (replyBytes > kMaxReplyBytes)
    return sd_bus_reply_method_errorf(m, kDBusErrorLimitsExceeded, "The reply of %s would exceed %lu bytes",
                                      std::string(method->name).c_str(), kMaxReplyBytes);

  platform::BusMessage reply;
  int r = sd_bus_message_new_method_return(m, reply.Put());
  if (r < 0) return r;  // the caller expects no reply
  // The status goes first and the returned values follow in row order, the order in which the
  // client's Invoke reads them.
  r = sd_bus_message_append_basic(reply.Get(), 'i', &status);
  for (std::size_t i = 0; r >= 0 && i < params.size(); ++i)
    if (params[i].ReturnedToCaller()) r = AppendDispatchValue(reply.Get(), params[i].type, args[i], references);
  if (r < 0)
    return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "The reply of %s cannot be written: %s",
                                      std::string(method->name).c_str(), std::strerror(-r));
  // With a null bus, sd-bus sends on the connection the message belongs to, so shared and direct
  // endpoints need no different code.
  return sd_bus_send(nullptr, reply.Get(), nullptr);
}

}  // namespace quor::dbus
