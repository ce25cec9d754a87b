/*
 * Interprets the host's arguments in two forms. Registration switches are searched for in a single
 * text, such as JoinCommandLine builds, while help and version requests are matched against
 * separate arguments. The functions only report what was asked for; acting on it is left to the
 * caller.
 */
#include "host/command_line.h"

namespace quor::host {
namespace {

bool IsWordEnd(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the word starting at `text` is `word`, ignoring case.
bool WordIs(std::string_view text, std::string_view word) {
  std::size_t i = 0;
  for (; i < word.size(); ++i) {
    if (i == text.size() || Lower(text[i]) != Lower(word[i])) return false;
  }
  // The word must also end here: "RegServer" followed by a blank matches, "RegServerX" does not.
  return i == text.size() || IsWordEnd(text[i]);
}

}  // namespace

RegistrationSwitch FindRegistrationSwitch(std::string_view commandLine) {
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != '-' && commandLine[i] != '/') continue;
    const std::string_view word = commandLine.substr(i + 1);
    if (WordIs(word, "UnregServer")) return RegistrationSwitch::UnregServer;
    if (WordIs(word, "RegServer")) return RegistrationSwitch::RegServer;
  }
  // A second pass, so position does not matter between the two groups: "-Service -RegServer" gives
  // RegServer.
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != '-' && commandLine[i] != '/') continue;
    if (WordIs(commandLine.substr(i + 1), "Service")) return RegistrationSwitch::Service;
  }
  return RegistrationSwitch::None;
}

InfoSwitch FindInfoSwitch(std::span<const char* const> argv) {
  // Starts at 1 to pass over the program name; an empty argv skips the loop.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return InfoSwitch::Help;
    if (arg == "--version") return InfoSwitch::Version;
  }
  return InfoSwitch::None;
}

std::string_view HostUsage() {
  return "Usage: quorSPTIService [-RegServer | -UnregServer | -Service | --help | --version]\n"
         "  (no switch)    start the server as it is registered: a local server, or the service\n"
         "  -RegServer     register a local server, started by the session bus on a client's first call;\n"
         "                 removes a service installation\n"
         "  -UnregServer   remove every registration and the service\n"
         "  -Service       register the server and install it as the systemd service (as root)\n"
         "  --help, -h     print this and end\n"
         "  --version      print the version and end\n"
         "The registration switches may start with \"-\" or \"/\" and are read without regard to case.\n";
}

// Adds no quotes, so an argument containing blanks reads like several words afterwards.
std::string JoinCommandLine(std::span<const char* const> argv) {
  std::string line;
  for (const char* arg : argv) {
    if (arg == nullptr) continue;
    if (!line.empty()) line += ' ';
    line += arg;
  }
  return line;
}

}  // namespace quor::host
