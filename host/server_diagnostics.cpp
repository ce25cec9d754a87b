/*
 * Hands out two callbacks instead of values, so the open failures and the last CDDB reply line are
 * read when asked for, not when the server starts.
 */
#include "host/server_diagnostics.h"

#include <string>
#include <vector>

#include "cddb/reply_line.h"
#include "drives/open_failure.h"

namespace quor::host {

dbus::Diagnostics ServerDiagnostics() {
  dbus::Diagnostics diagnostics;
  diagnostics.driveProblems = [] {
    std::vector<dbus::DriveProblem> problems;
    for (const drives::OpenFailure& failure : drives::OpenFailures())
      problems.push_back({std::string(1, failure.letter), failure.device, failure.reason});
    return problems;
  };
  diagnostics.cddbReplyLine = [] { return LastCDDBReplyLine(); };
  return diagnostics;
}

}  // namespace quor::host
