/*
 * Keeps a tree of keys as one flat sorted map, from the lower-case path to the spelling first
 * given and the key's values. Lookups fold their argument before they search, so callers may pass
 * a path in whatever case. The map order puts a key directly before its descendants, and subtree
 * deletion and the subkey test rely on that by walking forward from the key's own entry. Creation
 * fills in missing ancestors and deletion takes the whole subtree, so no key is left without its
 * parent.
 */
#include "platform/registry_tree.h"

#include <algorithm>

namespace quor::platform {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), Lower);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

// A path without a separator yields an empty parent, which ends the recursion in CreateKey.
std::string_view Parent(std::string_view path) {
  const std::size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

}  // namespace

std::string JoinKey(std::string_view parent, std::string_view child) {
  std::string path(parent);
  if (!path.empty()) path += '\\';
  path += child;
  return path;
}

// Plain byte order would put "a-b" between "a" and "a\b", since '-' is 2Dh and '\' is 5Ch, and so
// split the subtree of "a". Ranking the separator lowest gives "a", "a\b", "a\b\c", "a-b".
bool RegistryTree::PathLess::operator()(const std::string& a, const std::string& b) const {
  // Compare part by part: the separator sorts before every other character.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '\\') return true;
    if (b[i] == '\\') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

RegistryTree::Key* RegistryTree::Find(std::string_view path) {
  const auto it = keys_.find(Fold(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::Find(std::string_view path) const {
  const auto it = keys_.find(Fold(path));
  return it == keys_.end() ? nullptr : &it->second;
}

bool RegistryTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

void RegistryTree::CreateKey(std::string_view path) {
  if (path.empty() || Find(path) != nullptr) return;
  // Recursion stops at the nearest ancestor that exists: for "A\B\C" with "A" present it adds
  // "A\B", then this key.
  CreateKey(Parent(path));
  keys_.emplace(Fold(path), Key{std::string(path), {}});
}

bool RegistryTree::DeleteTree(std::string_view path) {
  const std::string folded = Fold(path);
  const auto first = keys_.find(folded);
  if (first == keys_.end()) return false;
  auto last = std::next(first);
  // The trailing separator keeps siblings out: deleting "a\b" must leave "a\bc" alone.
  const std::string prefix = folded + '\\';
  while (last != keys_.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
  keys_.erase(first, last);
  return true;
}

void RegistryTree::SetValue(std::string_view path, std::string_view name, std::string_view data) {
  CreateKey(path);
  Key* key = Find(path);
  for (Value& value : key->values) {
    if (SameName(value.name, name)) {
      // Overwriting in place keeps the value's position and the spelling of its name.
      value.data = std::string(data);
      return;
    }
  }
  key->values.push_back({std::string(name), std::string(data)});
}

std::optional<std::string> RegistryTree::GetValue(std::string_view path, std::string_view name) const {
  const Key* key = Find(path);
  if (key == nullptr) return std::nullopt;
  for (const Value& value : key->values) {
    if (SameName(value.name, name)) return value.data;
  }
  return std::nullopt;
}

bool RegistryTree::DeleteValue(std::string_view path, std::string_view name) {
  Key* key = Find(path);
  if (key == nullptr) return false;
  const auto it = std::find_if(key->values.begin(), key->values.end(),
                               [&](const Value& value) { return SameName(value.name, name); });
  if (it == key->values.end()) return false;
  key->values.erase(it);
  return true;
}

std::vector<std::string> RegistryTree::Keys() const {
  std::vector<std::string> paths;
  paths.reserve(keys_.size());
  for (const auto& [folded, key] : keys_) paths.push_back(key.path);
  return paths;
}

std::vector<RegistryTree::Value> RegistryTree::Values(std::string_view path) const {
  const Key* key = Find(path);
  return key == nullptr ? std::vector<Value>() : key->values;
}

bool RegistryTree::HasSubKeys(std::string_view path) const {
  const std::string folded = Fold(path);
  const auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  // A subkey, if there is one, sorts right after the key, so one comparison is enough.
  const auto next = std::next(it);
  return next != keys_.end() && next->first.compare(0, folded.size() + 1, folded + '\\') == 0;
}

// The case of keys and names and the order of values do not count; data must match exactly. Equal
// counts and a one-way lookup suffice because SetValue never adds a name twice to one key.
bool operator==(const RegistryTree& a, const RegistryTree& b) {
  if (a.keys_.size() != b.keys_.size()) return false;
  for (auto i = a.keys_.begin(), j = b.keys_.begin(); i != a.keys_.end(); ++i, ++j) {
    if (i->first != j->first || i->second.values.size() != j->second.values.size()) return false;
    for (const RegistryTree::Value& value : i->second.values) {
      const auto other = b.GetValue(i->second.path, value.name);
      if (!other || *other != value.data) return false;
    }
  }
  return true;
}

}  // namespace quor::platform
