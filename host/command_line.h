#pragma once
// The registration switches of the command line, and the requests for help
// and the version that are answered before anything starts.
#include <span>
#include <string>
#include <string_view>

namespace quor::host {

enum class RegistrationSwitch {
  None,         // start the server
  RegServer,    // register a local server, remove a service installation
  UnregServer,  // remove every registration and the service
  Service,      // register and install the service
};

// The whole command line, program path included, is searched for "-" and
// "/"; the word after each (up to a blank, a tab or the end) is compared
// without regard to case. "UnregServer" and "RegServer" are looked for
// first, and the first of them found decides; only when neither is there is
// "Service" looked for.
RegistrationSwitch FindRegistrationSwitch(std::string_view commandLine);

enum class InfoSwitch {
  None,
  Help,     // --help or -h: print the usage and end
  Version,  // --version: print the version and end
};

// --help, -h and --version count only as whole arguments after the program
// name, exactly as written: unlike the registration switches they are not
// searched for inside the line, so that a program path or a word holding
// "-h" never stops the server from starting. The first one decides, and it
// goes before any registration switch: asking for help changes nothing.
InfoSwitch FindInfoSwitch(std::span<const char* const> argv);

// The usage text --help prints, ending in a line end.
std::string_view HostUsage();

// argv joined by blanks: the command line as one text.
std::string JoinCommandLine(std::span<const char* const> argv);

}  // namespace quor::host
