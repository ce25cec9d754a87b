#pragma once
// The registration switches of the command line.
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

// argv joined by blanks: the command line as one text.
std::string JoinCommandLine(std::span<const char* const> argv);

}  // namespace quor::host
