/*
 * Decides by user and group identity whether a caller is admitted, against a list of group numbers
 * looked up once when the policy is built.
 */
#include "host/caller_check.h"

#include <algorithm>
#include <string_view>

#include "platform/user_groups.h"

namespace quor::host {

CallerPolicy CallerPolicy::FromSystem() {
  std::vector<gid_t> groups;
  for (const std::string_view name : {"sudo", "wheel", "cdrom"}) {
    if (const auto gid = platform::GroupId(name)) groups.push_back(*gid);
  }
  return CallerPolicy(std::move(groups));
}

bool CallerPolicy::Allows(uid_t uid, std::span<const gid_t> groups) const {
  // Root passes without any group, even when the allowed list is empty.
  if (uid == 0) return true;
  return std::any_of(groups.begin(), groups.end(), [&](gid_t gid) {
    return std::find(allowedGroups_.begin(), allowedGroups_.end(), gid) != allowedGroups_.end();
  });
}

}  // namespace quor::host
