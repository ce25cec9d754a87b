/*
 * Cuts a text once to the limit, then sends that same cut text to the echo, while echoing is on,
 * and to the system log.
 */
#include "host/event_log.h"

#include "platform/system_log.h"

namespace quor::host {

void EventLog::LogEvent(std::string_view text) {
  const std::string_view message = text.substr(0, kMaxLogMessage);
  if (echoing_) {
    echo_ << message << '\n';
    echo_.flush();
  }
  platform::WriteSystemLog(source_, message);
}

void ShowMessageBox(std::ostream& out, std::string_view caption, std::string_view text) {
  out << caption << ": " << text << '\n';
  out.flush();
}

}  // namespace quor::host
