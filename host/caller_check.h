#pragma once
// Who may call the server when it runs as a service: root, the
// administrators (members of group sudo or wheel) and the local users of
// optical drives (group cdrom). Anyone else gets access denied and nothing
// runs. The transports ask this rule about every call's sender.
#include <sys/types.h>

#include <span>
#include <vector>

namespace quor::host {

class CallerPolicy {
 public:
  // The groups' identities as the system's group database gives them; a
  // group the system lacks admits nobody.
  static CallerPolicy FromSystem();
  explicit CallerPolicy(std::vector<gid_t> allowedGroups) : allowedGroups_(std::move(allowedGroups)) {}

  // `groups`: the caller's primary group and its supplementary groups.
  bool Allows(uid_t uid, std::span<const gid_t> groups) const;

 private:
  std::vector<gid_t> allowedGroups_;
};

}  // namespace quor::host
