#pragma once
// The registration database under HKEY_CLASSES_ROOT, in memory: keys named
// by their path below the root (parts joined by '\'), each with string
// values; the value with the empty name is the key's default value. Names
// compare without regard to ASCII case, as the registry's do, and keep the
// case they were first written in. The registry store loads and saves a
// tree; registration works on one.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::platform {

class RegistryTree {
 public:
  struct Value {
    std::string name;  // empty: the default value
    std::string data;
  };

  bool KeyExists(std::string_view path) const;
  // Creates the key and every key above it that is missing.
  void CreateKey(std::string_view path);
  // Deletes the key with everything under it; false when it did not exist.
  bool DeleteTree(std::string_view path);
  // Creates the key when needed.
  void SetValue(std::string_view path, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view path, std::string_view name) const;
  // False when the key or the value did not exist.
  bool DeleteValue(std::string_view path, std::string_view name);

  // Every key, parents before children; the path as first written.
  std::vector<std::string> Keys() const;
  // The key's values in the order they were first written.
  std::vector<Value> Values(std::string_view path) const;
  bool HasSubKeys(std::string_view path) const;
  bool Empty() const { return keys_.empty(); }

  friend bool operator==(const RegistryTree&, const RegistryTree&);

 private:
  struct Key {
    std::string path;
    std::vector<Value> values;
  };
  // Orders paths part by part, ignoring case, so that a key comes right
  // before the keys under it.
  struct PathLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  Key* Find(std::string_view path);
  const Key* Find(std::string_view path) const;

  std::map<std::string, Key, PathLess> keys_;  // by the path folded to lower case
};

// "A\B" + "C" -> "A\B\C".
std::string JoinKey(std::string_view parent, std::string_view child);

}  // namespace quor::platform
