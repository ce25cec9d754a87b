/*
 * Builds the fallback hello identity by filtering two local names down to a fixed ASCII set.
 */
#include "cddb/default_user_email.h"

#include <string_view>

#include "platform/local_identity.h"

namespace quor {
namespace {

std::string FormSafe(std::string_view name, std::string_view standIn) {
  std::string safe;
  for (const char ch : name) {
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == '.' || ch == '-' || ch == '_';
    if (keep) safe.push_back(ch);
  }
  return safe.empty() ? std::string(standIn) : safe;
}

}  // namespace

std::string DefaultUserEmail() {
  return FormSafe(platform::LocalUserName(), "user") + "@" + FormSafe(platform::LocalHostName(), "localhost");
}

}  // namespace quor
