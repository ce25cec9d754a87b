#pragma once
// The server's objects as a client process sees them: a ManagerProxy is an
// ICD_Manager and a RomProxy an ICD_Rom, so code written against the two
// interfaces runs the same in the server's process and outside it. Every
// method goes through ServerConnection::Invoke with its type-library row
// (found by the method's own name); what crosses is exactly what the row
// says is sent and returned (CanReadCDEMedia leaves the caller's value as it
// was; GetCDDBDiskInfo sends the record it is given).
//
// A proxy holds one reference in the server for as long as it lives; its
// last Release gives that reference back. The proxies' own counts are plain
// counters, like the objects they stand for: one thread at a time.
#include <memory>
#include <string>

#include "automation/cd_manager_interface.h"
#include "automation/cd_rom_interface.h"
#include "dbus/dbus_client.h"

namespace quor::dbus {

struct ManagerProxy {
  // CD_Manager's CreateInstance: the server's one manager. Returns the
  // class object's status, or the call's failure.
  static HRESULT Create(const std::shared_ptr<ServerConnection>& connection, ComPtr<ICD_Manager>* out);
};

struct RomProxy {
  // CD_Rom's CreateInstance: a new, uninitialised drive object.
  static HRESULT Create(const std::shared_ptr<ServerConnection>& connection, ComPtr<ICD_Rom>* out);
  // A proxy for the object at `path`, taking over one reference the
  // connection already holds there.
  static ComPtr<ICD_Rom> Adopt(const std::shared_ptr<ServerConnection>& connection, std::string path);
};

// The object path a proxy stands for; empty when `object` is no proxy of
// `connection` (or of any connection, when `connection` is null).
std::string ProxyPath(IUnknown* object, const ServerConnection* connection = nullptr);

}  // namespace quor::dbus
