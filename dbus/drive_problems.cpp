/*
 * Carries two diagnostic answers across D-Bus, from the server's callbacks to the client's return
 * values. On the server ReplyDiagnostics picks the answer by member name, while WithDiagnostics
 * announces the same two methods in the introspection XML. On the client the Fetch functions call
 * them and turn any failure into nullopt. The member names and type strings in the XML, the reply
 * code and the reading code must stay in step.
 */
#include "dbus/drive_problems.h"

#include <cerrno>
#include <string_view>

#include "dbus/dbus_errors.h"
#include "dbus/dbus_settings.h"
#include "platform/sd_handle.h"

namespace quor::dbus {
namespace {

// The server's dispatch and the client's calls share these names, but the XML below spells them
// out again, so a rename has to touch both.
constexpr const char kDriveProblems[] = "DriveProblems";
constexpr const char kCDDBReplyLine[] = "CDDBReplyLine";

constexpr std::string_view kDiagnosticsXml =
    " <interface name=\"quorSPTIService.Diagnostics\">\n"
    "  <method name=\"DriveProblems\">\n"
    "   <annotation name=\"quorSPTIService.HelpString\" value=\"the CD-ROM devices the server could not open: "
    "letter, device and reason\"/>\n"
    "   <arg name=\"problems\" type=\"a(sss)\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"CDDBReplyLine\">\n"
    "   <annotation name=\"quorSPTIService.HelpString\" value=\"the first line the CDDB server answered the last "
    "exchange with; empty when none came\"/>\n"
    "   <arg name=\"line\" type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n";

// Every byte that is not part of a well-formed UTF-8 sequence (and NUL)
// becomes '?'.
std::string ValidUtf8(std::string_view text) {
  std::string valid;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3 and 0xF0 is 4. A
    // stray continuation byte such as 0x80 gives 0 and is replaced.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The length test comes before the continuation loop, which would otherwise read past the end
    // of a cut-off sequence. 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4
    // lie beyond Unicode's range.
    bool whole = length != 0 && lead != 0 && i + length <= text.size() && !(lead == 0xC0 || lead == 0xC1 || lead > 0xF4);
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (whole) {
      valid.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is skipped, so good text right after a broken sequence survives: 0xC3
      // followed by 'A' becomes "?A". The result is as long as the input.
      valid += '?';
      ++i;
    }
  }
  return valid;
}

}  // namespace

int ReplyDiagnostics(sd_bus_message* m, const Diagnostics& diagnostics) {
  const char* member = sd_bus_message_get_member(m);
  // A message without a member name becomes "", which matches neither method and gets the
  // unknown-method error.
  const std::string_view name = member ? member : "";
  if (name != kDriveProblems && name != kCDDBReplyLine)
    return sd_bus_reply_method_errorf(m, kDBusErrorUnknownMethod, "Interface %s of %s has no method %s",
                                      kDiagnosticsInterface, sd_bus_message_get_path(m), member ? member : "");
  const char* signature = sd_bus_message_get_signature(m, 1);
  if (signature != nullptr && *signature != '\0')
    return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "%s.%s takes no arguments", kDiagnosticsInterface,
                                      member);
  if (name == kCDDBReplyLine) {
    // A server's line may hold any byte; a D-Bus string must be UTF-8.
    const std::string line = ValidUtf8(diagnostics.cddbReplyLine ? diagnostics.cddbReplyLine() : std::string());
    return sd_bus_reply_method_return(m, "s", line.c_str());
  }

  platform::BusMessage reply;
  int r = sd_bus_message_new_method_return(m, reply.Put());
  if (r < 0) return r;
  // A failure here is not returned at once: r stops the loop before its first append and leads to
  // the error reply below.
  r = sd_bus_message_open_container(reply.Get(), 'a', "(sss)");
  const std::vector<DriveProblem> problems =
      diagnostics.driveProblems ? diagnostics.driveProblems() : std::vector<DriveProblem>();
  for (const DriveProblem& problem : problems) {
    if (r < 0) break;
    r = sd_bus_message_append(reply.Get(), "(sss)", problem.letter.c_str(), problem.device.c_str(),
                              problem.reason.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.Get());
  // The half-built reply is dropped and the caller gets an error instead, so it is not left
  // waiting for an answer.
  if (r < 0) return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "The drive problems cannot be written");
  // With a null bus, sd-bus sends on the connection the message was created for.
  return sd_bus_send(nullptr, reply.Get(), nullptr);
}

std::string WithDiagnostics(std::string xml) {
  // The last closing tag belongs to the outermost node, so nested nodes do not draw the interface
  // into themselves. XML without such a tag comes back unchanged.
  const std::size_t end = xml.rfind("</node>");
  if (end != std::string::npos) xml.insert(end, kDiagnosticsXml);
  return xml;
}

std::optional<std::vector<DriveProblem>> FetchDriveProblems(ServerConnection& connection,
                                                            const std::string& managerPath) {
  platform::BusError error;
  platform::BusMessage reply;
  // A direct connection has no bus daemon to route by name, so the destination is left out there.
  if (sd_bus_call_method(connection.Bus(), connection.Direct() ? nullptr : kBusName, managerPath.c_str(),
                         kDiagnosticsInterface, kDriveProblems, &error.e, reply.Put(), "") < 0)
    return std::nullopt;
  if (sd_bus_message_enter_container(reply.Get(), 'a', "(sss)") < 0) return std::nullopt;
  std::vector<DriveProblem> problems;
  for (;;) {
    const char* letter = nullptr;
    const char* device = nullptr;
    const char* reason = nullptr;
    // The read returns 0 at the end of the array. The three pointers belong to the reply, so
    // push_back copies their text while it is alive. An error midway discards the entries read so
    // far rather than pass off a partial list as complete.
    const int r = sd_bus_message_read(reply.Get(), "(sss)", &letter, &device, &reason);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    problems.push_back({letter, device, reason});
  }
  return problems;
}

std::optional<std::string> FetchCDDBReplyLine(ServerConnection& connection, const std::string& managerPath) {
  platform::BusError error;
  platform::BusMessage reply;
  if (sd_bus_call_method(connection.Bus(), connection.Direct() ? nullptr : kBusName, managerPath.c_str(),
                         kDiagnosticsInterface, kCDDBReplyLine, &error.e, reply.Put(), "") < 0)
    return std::nullopt;
  const char* line = nullptr;
  // An empty line is still a result; nullopt is kept for a call or a read that failed.
  if (sd_bus_message_read(reply.Get(), "s", &line) < 0 || line == nullptr) return std::nullopt;
  return std::string(line);
}

}  // namespace quor::dbus
