#pragma once
// What the server can tell its clients beyond the published interfaces: the
// CD-ROM devices it could not open, and why. The manager's interface is the
// type library's and has no room for it, so the manager object answers one
// more interface of the binding's own, outside the type library:
//
//   quorSPTIService.Diagnostics.DriveProblems() -> a(sss)
//
// one (letter, device, reason) per device whose last open failed, in letter
// order; empty when every device opened; and
//
//   quorSPTIService.Diagnostics.CDDBReplyLine() -> s
//
// the first line the CDDB server answered the last exchange with (empty when
// nothing came), so that a client can say why a lookup found nothing. It takes the same caller check as
// every other call, and appears in the manager's introspection.
#include <systemd/sd-bus.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbus/dbus_client.h"

namespace quor::dbus {

inline constexpr const char kDiagnosticsInterface[] = "quorSPTIService.Diagnostics";

struct DriveProblem {
  std::string letter;  // "D"
  std::string device;  // "/dev/sr0"
  std::string reason;  // why it could not be opened
};

// Where the server's answers come from. The binding knows neither the drives
// nor the CDDB client: the host, which does, fills these in; one left empty
// answers as nothing to report.
struct Diagnostics {
  std::function<std::vector<DriveProblem>()> driveProblems;
  std::function<std::string()> cddbReplyLine;
};

// The server's side: answers one call of the interface from `diagnostics`
// (or an unknown-method error for any other member).
int ReplyDiagnostics(sd_bus_message* m, const Diagnostics& diagnostics);

// The interface's part of the manager's introspection XML: `xml` (from
// IntrospectObject) with the interface added before the node's end.
std::string WithDiagnostics(std::string xml);

// The client's side: the problems the server reports for the manager at
// `managerPath`; nullopt when the call fails (a server without the
// interface, a lost connection).
std::optional<std::vector<DriveProblem>> FetchDriveProblems(ServerConnection& connection,
                                                            const std::string& managerPath);

// The client's side of CDDBReplyLine; nullopt when the call fails.
std::optional<std::string> FetchCDDBReplyLine(ServerConnection& connection, const std::string& managerPath);

}  // namespace quor::dbus
