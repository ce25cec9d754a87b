#pragma once
// What the server tells its clients beyond the published interfaces
// (quorSPTIService.Diagnostics): the drives it could not open and the CDDB
// server's last line, from the drive map and the CDDB client, which the D-Bus
// binding does not know.
#include "dbus/drive_problems.h"

namespace quor::host {

dbus::Diagnostics ServerDiagnostics();

}  // namespace quor::host
