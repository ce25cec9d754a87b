/*
 * Finds a group's numeric id from its name through the reentrant getgrnam_r.
 */
#include "platform/user_groups.h"

#include <grp.h>

#include <cerrno>
#include <string>
#include <vector>

namespace quor::platform {

std::optional<gid_t> GroupId(std::string_view name) {
  const std::string key(name);
  std::vector<char> buffer(4096);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = ::getgrnam_r(key.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 4096 bytes up to 1 MiB; ERANGE at that size ends in nullopt.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return found->gr_gid;
  }
}

}  // namespace quor::platform
