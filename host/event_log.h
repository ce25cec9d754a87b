#pragma once
// The host's messages: the four event-log texts go to the system log under
// the service name and, when the process is not running as a service, are
// echoed to standard output; message boxes of the installation are one line
// on standard error.
#include <ostream>
#include <string_view>

namespace quor::host {

inline constexpr std::string_view kServiceStarted = "Service started";
inline constexpr std::string_view kServiceStopped = "Service stopped";
inline constexpr std::string_view kHandlerNotInstalled = "Handler not installed";
inline constexpr std::string_view kBadServiceRequest = "Bad service request";

// A message is cut to this many characters.
inline constexpr std::size_t kMaxLogMessage = 255;

class EventLog {
 public:
  EventLog(std::string_view source, std::ostream& echo) : source_(source), echo_(echo) {}

  void SetEcho(bool echo) { echoing_ = echo; }
  void LogEvent(std::string_view text);

 private:
  std::string_view source_;
  std::ostream& echo_;
  bool echoing_ = true;
};

// "caption: text" on `out`.
void ShowMessageBox(std::ostream& out, std::string_view caption, std::string_view text);

}  // namespace quor::host
