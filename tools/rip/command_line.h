#pragma once
// quor-rip's command line: the command, its options and the track list, in
// any order; every option takes exactly one value.
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "tools/rip/commands.h"
#include "tools/rip/drive_session.h"

namespace quor::rip {

enum class Command { List, Info, Lookup, Rip, Speed, Eject, Load, Quit };

struct CommandLine {
  Command command = Command::List;
  std::string drive;   // -d; empty: the first drive
  std::string socket;  // --socket
  std::string bus;     // --bus
  CddbSettings cddb;   // --email (host and port come from cddbServer)
  std::string cddbServer;
  int pick = 0;  // --pick; 0: ask
  bool refresh = false;
  bool raw = false;
  RipRequest rip;     // tracks, formats, output, mode, lookup, albumFolder
  std::string speed;  // the speed command's value
};

// Parses argv (the program name first). Help and --version are written to
// `out` and give exit code 0; a command line that cannot be understood gives
// one sentence and the usage line on `err` and exit code 2. Either way no
// CommandLine comes back and *exitCode says how to end.
std::optional<CommandLine> ParseCommandLine(std::span<const char* const> argv, std::ostream& out, std::ostream& err,
                                            int* exitCode);

}  // namespace quor::rip
