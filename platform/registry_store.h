#pragma once
// The registry store: the registration database kept in one file in the
// text form of a registry export. Readers see either the old file or the new
// one, never half of it: a change is written to a temporary file beside the
// store and renamed over it, under an exclusive lock on a lock file that
// serialises writers ("<store>.lock").
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error_codes.h"
#include "platform/registry_tree.h"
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
  // platform error code (kErrorBadDatabase for a file that is no registry
  // text); with `problem`, a sentence that names the store and what is wrong.
  std::uint32_t Load(RegistryTree* tree, std::string* problem = nullptr) const;

  // What Update does with a store whose text it cannot read.
  enum class Damaged {
    Refuse,   // fails with kErrorBadDatabase
    Replace,  // keeps the file as "<store>.damaged" and starts from an empty tree
  };

  // Loads the store under the lock, lets `change` work on the tree and, when
  // its status is not negative, writes the tree back. The result is change's
  // status, or the store's failure as a status (StatusFromError). `said`
  // gets the sentence of a store that could not be read, or was replaced.
  std::int32_t Update(const std::function<std::int32_t(RegistryTree&)>& change, Damaged damaged = Damaged::Refuse,
                      std::string* said = nullptr) const;

  // "<store>.damaged": where a replaced store's file is kept.
  std::string DamagedCopyPath() const { return path_ + ".damaged"; }

 private:
  std::string path_;
};

}  // namespace quor::platform
