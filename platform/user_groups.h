#pragma once
// Group names and identities from the system's group database.
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace quor::platform {

// The identity of group `name`; nullopt when the system has no such group.
std::optional<gid_t> GroupId(std::string_view name);

}  // namespace quor::platform
