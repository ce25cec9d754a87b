#include "dbus/drive_problems.h"

#include <cerrno>
#include <string_view>

#include "dbus/dbus_errors.h"
#include "dbus/dbus_settings.h"
#include "drives/open_failure.h"
#include "platform/sd_handle.h"

namespace quor::dbus {
namespace {

constexpr const char kDriveProblems[] = "DriveProblems";

constexpr std::string_view kDiagnosticsXml =
    " <interface name=\"quorSPTIService.Diagnostics\">\n"
    "  <method name=\"DriveProblems\">\n"
    "   <annotation name=\"quorSPTIService.HelpString\" value=\"the CD-ROM devices the server could not open: "
    "letter, device and reason\"/>\n"
    "   <arg name=\"problems\" type=\"a(sss)\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n";

}  // namespace

int ReplyDiagnostics(sd_bus_message* m) {
  const char* member = sd_bus_message_get_member(m);
  if (member == nullptr || std::string_view(member) != kDriveProblems)
    return sd_bus_reply_method_errorf(m, kDBusErrorUnknownMethod, "Interface %s of %s has no method %s",
                                      kDiagnosticsInterface, sd_bus_message_get_path(m), member ? member : "");
  const char* signature = sd_bus_message_get_signature(m, 1);
  if (signature != nullptr && *signature != '\0')
    return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "%s.%s takes no arguments", kDiagnosticsInterface,
                                      kDriveProblems);

  platform::BusMessage reply;
  int r = sd_bus_message_new_method_return(m, reply.Put());
  if (r < 0) return r;
  r = sd_bus_message_open_container(reply.Get(), 'a', "(sss)");
  for (const drives::OpenFailure& failure : drives::OpenFailures()) {
    if (r < 0) break;
    const std::string letter(1, failure.letter);
    r = sd_bus_message_append(reply.Get(), "(sss)", letter.c_str(), failure.device.c_str(), failure.reason.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.Get());
  if (r < 0) return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "The drive problems cannot be written");
  return sd_bus_send(nullptr, reply.Get(), nullptr);
}

std::string WithDiagnostics(std::string xml) {
  const std::size_t end = xml.rfind("</node>");
  if (end != std::string::npos) xml.insert(end, kDiagnosticsXml);
  return xml;
}

std::optional<std::vector<DriveProblem>> FetchDriveProblems(ServerConnection& connection,
                                                            const std::string& managerPath) {
  platform::BusError error;
  platform::BusMessage reply;
  if (sd_bus_call_method(connection.Bus(), connection.Direct() ? nullptr : kBusName, managerPath.c_str(),
                         kDiagnosticsInterface, kDriveProblems, &error.e, reply.Put(), "") < 0)
    return std::nullopt;
  if (sd_bus_message_enter_container(reply.Get(), 'a', "(sss)") < 0) return std::nullopt;
  std::vector<DriveProblem> problems;
  for (;;) {
    const char* letter = nullptr;
    const char* device = nullptr;
    const char* reason = nullptr;
    const int r = sd_bus_message_read(reply.Get(), "(sss)", &letter, &device, &reason);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    problems.push_back({letter, device, reason});
  }
  return problems;
}

}  // namespace quor::dbus
