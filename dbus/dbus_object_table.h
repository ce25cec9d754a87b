#pragma once
// The objects the server has handed out over D-Bus, and who holds them.
//
// Every reference handed to a client counts as one reference held by that
// client's connection. An object stays reachable at its path while any
// connection holds a reference on it; the table itself keeps exactly one
// reference on the object for that time. When the last holder lets go (by
// Release, or by disconnecting), the object leaves the table, its path
// answers as unknown, and the table's reference is released.
//
// Paths: the manager is /quorSPTIService/Manager; a drive object gets
// /quorSPTIService/Rom/N, N counting up from 1 in the order objects are first
// handed out. A drive object handed out again while still held keeps its path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/unknown.h"

namespace quor::dbus {

using ClientId = std::uint64_t;

enum class ObjectKind { kManager, kRom };

class ObjectTable {
 public:
  ObjectTable() = default;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;
  ~ObjectTable() { Clear(); }

  // Counts one reference of `client` on `object` and gives its path. The
  // table takes over the reference `object` holds.
  std::string Export(ClientId client, ObjectKind kind, ComPtr<IUnknown> object);

  struct Found {
    ObjectKind kind;
    IUnknown* object;  // valid while the table holds it
  };
  std::optional<Found> Find(std::string_view path) const;

  // Drops one of `client`'s references on `path`. nullopt when the client
  // holds none there; else the number it still holds.
  std::optional<std::uint32_t> Release(ClientId client, std::string_view path);

  // Drops every reference of `client` (a connection that went away).
  void DropClient(ClientId client);
  // Drops everything (the server shuts down).
  void Clear();

  // The drive objects' paths, in the order of their numbers.
  std::vector<std::string> RomPaths() const;
  // How many references `client` holds on `path`.
  std::uint32_t HeldBy(ClientId client, std::string_view path) const;
  // How many objects `client` holds one reference or more on.
  std::size_t ObjectsHeldBy(ClientId client) const;
  // How many objects of `kind` the table holds.
  std::size_t Count(ObjectKind kind) const;

 private:
  struct Entry {
    ObjectKind kind;
    ComPtr<IUnknown> object;
    std::map<ClientId, std::uint32_t> holders;
  };

  // Removes the entry at `path` and gives up the table's reference outside
  // the map (a release may run teardown code that looks at the table).
  void Remove(std::map<std::string, Entry, std::less<>>::iterator it);

  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t nextRom_ = 1;
};

}  // namespace quor::dbus
