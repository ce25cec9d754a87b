#include "platform/system_log.h"

#include <syslog.h>

#include <string>

namespace quor::platform {

void WriteSystemLog(std::string_view identity, std::string_view message) {
  // openlog keeps the pointer it is given, so the identity must outlive the
  // closelog below.
  const std::string ident(identity);
  const std::string text(message);
  ::openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  ::syslog(LOG_INFO, "%s", text.c_str());
  ::closelog();
}

}  // namespace quor::platform
