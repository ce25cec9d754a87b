#include "host/command_line.h"

namespace quor::host {
namespace {

bool IsWordEnd(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the word starting at `text` is `word`, ignoring case.
bool WordIs(std::string_view text, std::string_view word) {
  std::size_t i = 0;
  for (; i < word.size(); ++i) {
    if (i == text.size() || Lower(text[i]) != Lower(word[i])) return false;
  }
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
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != '-' && commandLine[i] != '/') continue;
    if (WordIs(commandLine.substr(i + 1), "Service")) return RegistrationSwitch::Service;
  }
  return RegistrationSwitch::None;
}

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
