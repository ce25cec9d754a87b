/*
 * Maps each path to an object and to a count of references per client. Export raises a client's
 * count, while Release and DropClient lower it; a holder whose count reaches zero is erased, so an
 * entry without holders is ready to go. Entries leave through Remove, which takes them out of the
 * map before the object is released.
 */
#include "dbus/dbus_object_table.h"

#include <algorithm>
#include <charconv>

#include "dbus/dbus_signatures.h"

namespace quor::dbus {

std::string ObjectTable::Export(ClientId client, ObjectKind kind, ComPtr<IUnknown> object) {
  // The same object keeps its path; identity is the IUnknown pointer.
  for (auto& [path, entry] : entries_) {
    if (entry.object.Get() == object.Get()) {
      ++entry.holders[client];
      return path;  // `object` goes out of scope: the table keeps its one reference
    }
  }
  // A drive number is used once and not given out again, so an old path cannot come to mean
  // another drive.
  std::string path = kind == ObjectKind::kManager ? std::string(kManagerPath)
                                                  : std::string(kRomFolder) + "/" + std::to_string(nextRom_++);
  Entry& entry = entries_[path];
  entry.kind = kind;
  entry.object = std::move(object);
  entry.holders[client] = 1;
  return path;
}

std::optional<ObjectTable::Found> ObjectTable::Find(std::string_view path) const {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return Found{it->second.kind, it->second.object.Get()};
}

// A client that holds two references gets 1, then 0, then nullopt: 0 means its last one was
// dropped just now, nullopt that there was none to drop.
std::optional<std::uint32_t> ObjectTable::Release(ClientId client, std::string_view path) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  const auto holder = it->second.holders.find(client);
  if (holder == it->second.holders.end()) return std::nullopt;
  const std::uint32_t left = --holder->second;
  if (left == 0) {
    it->second.holders.erase(holder);
    if (it->second.holders.empty()) Remove(it);
  }
  return left;
}

void ObjectTable::DropClient(ClientId client) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken first, because Remove invalidates `it`; erasing from a map leaves other iterators
    // valid.
    const auto next = std::next(it);
    if (it->second.holders.erase(client) > 0 && it->second.holders.empty()) Remove(it);
    it = next;
  }
}

void ObjectTable::Clear() {
  while (!entries_.empty()) Remove(entries_.begin());
}

// The map sorts paths as text, which puts Rom/10 before Rom/2, so the numbers are parsed and
// sorted as integers.
std::vector<std::string> ObjectTable::RomPaths() const {
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  for (const auto& [path, entry] : entries_) {
    if (entry.kind != ObjectKind::kRom) continue;
    std::uint64_t n = 0;
    const std::string_view digits = std::string_view(path).substr(sizeof(kRomFolder));
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    numbered.emplace_back(n, path);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> paths;
  for (auto& [n, path] : numbered) paths.push_back(std::move(path));
  return paths;
}

std::uint32_t ObjectTable::HeldBy(ClientId client, std::string_view path) const {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return 0;
  const auto holder = it->second.holders.find(client);
  return holder == it->second.holders.end() ? 0 : holder->second;
}

std::size_t ObjectTable::ObjectsHeldBy(ClientId client) const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [client](const auto& entry) {
    return entry.second.holders.count(client) > 0;
  }));
}

std::size_t ObjectTable::Count(ObjectKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [kind](const auto& entry) { return entry.second.kind == kind; }));
}

void ObjectTable::Remove(std::map<std::string, Entry, std::less<>>::iterator it) {
  // Moved out first, so that the entry is already gone when the release runs.
  ComPtr<IUnknown> object = std::move(it->second.object);
  entries_.erase(it);
  object.Reset();
}

}  // namespace quor::dbus
