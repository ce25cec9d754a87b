#pragma once
// Settings for a test's own process state in which no start-up fetch of the
// CDDB server address leaves this machine: both built-in CDDB host names are
// `host` (empty: the lookup fails at once and nothing is sent; loopback: the
// test's own server, or nothing answering).
#include <string>

#include "platform/settings.h"

namespace quor::testing {

inline platform::Settings CddbHostsAt(const std::string& host) {
  platform::Settings settings;
  settings.bootstrapHost = host;
  settings.defaultCddbHost = host;
  return settings;
}

}  // namespace quor::testing
