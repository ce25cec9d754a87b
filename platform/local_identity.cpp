/*
 * Asks the system for the process's user and host names and turns a failure into an empty string.
 */
#include "platform/local_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace quor::platform {

std::string LocalUserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return {};
  }
  return found->pw_name;
}

std::string LocalHostName() {
  std::array<char, 256> name{};
  // One byte of the zeroed array is held back, so a terminator always remains.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace quor::platform
