/*
 * Reports service state through sd_notify; an empty NOTIFY_SOCKET counts as unset.
 */
#include "platform/notify_socket.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <string>

namespace quor::platform {

bool NotifySocketPresent() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

bool NotifyServiceManager(std::string_view state) {
  // A string_view need not end in the NUL that sd_notify expects.
  const std::string text(state);
  return ::sd_notify(0, text.c_str()) > 0;
}

}  // namespace quor::platform
