#pragma once
// The registry store: the registration database kept in one file in the
// text form of a registry export. Readers see either the old file or the new
// one, never half of it: a change is written to a temporary file beside the
// store and renamed over it, under an exclusive lock on a lock file that
// serialises writers ("<store>.lock").
#include <cstdint>
#include <functional>
#include <string>

#include "platform/registry_tree.h"
#include "platform/error_codes.h"
#include "platform/settings.h"

namespace quor::platform {

class RegistryStore {
 public:
  explicit RegistryStore(std::string path) : path_(std::move(path)) {}

  // QUORSPTI_REGISTRY when set and not empty, else DefaultPath(settings).
  static RegistryStore FromSettings(const Settings& settings);
  // /var/lib/quorSPTIService/registry.reg for root; for anyone else
  // $XDG_DATA_HOME/quorSPTIService/registry.reg ($HOME/.local/share when
  // XDG_DATA_HOME is unset, the working directory without either).
  static std::string DefaultPath(const Settings& settings);

  const std::string& Path() const { return path_; }

  // Reads the store. A missing file is an empty tree. Returns 0 or a
  // platform error code.
  std::uint32_t Load(RegistryTree* tree) const;

  // Loads the store under the lock, lets `change` work on the tree and, when
  // its status is not negative, writes the tree back. The result is change's
  // status, or the store's failure as a status (StatusFromError).
  std::int32_t Update(const std::function<std::int32_t(RegistryTree&)>& change) const;

 private:
  std::string path_;
};

}  // namespace quor::platform
