#include "tools/rip/command_line.h"

#include <CLI/CLI.hpp>

#include <array>
#include <string_view>
#include <vector>

#include "tools/rip/rip_error.h"

#ifndef QUOR_VERSION
#error "QUOR_VERSION must name the project's version"
#endif

namespace quor::rip {
namespace {

struct CommandInfo {
  Command command;
  const char* name;
  const char* summary;
  const char* usage;  // after "quor-rip "
};

constexpr const char* kReach = "[--socket PATH | --bus session|system|ADDRESS]";

constexpr std::array kCommands{
    CommandInfo{Command::List, "list", "List the drives and what disc each holds", "list"},
    CommandInfo{Command::Info, "info", "Show a drive's capabilities and its disc's table of contents", "info [-d D]"},
    CommandInfo{Command::Lookup, "lookup", "Look the disc up in CDDB and keep its names in the drive",
                "lookup [-d D] [--pick N] [--refresh] [--raw] [--cddb-server HOST[:PORT]] [--email ADDRESS]"},
    CommandInfo{Command::Rip, "rip", "Rip audio tracks to FLAC or WAV files",
                "rip [-d D] [TRACKS] [-f flac|wav]... [-o FOLDER] [--flat] [--mode 1|0] [--no-lookup] [--pick N] "
                "[--refresh] [--cddb-server HOST[:PORT]] [--email ADDRESS]"},
    CommandInfo{Command::Speed, "speed", "Set the drive's read speed", "speed [-d D] max|Nx|KBPS"},
    CommandInfo{Command::Eject, "eject", "Eject the disc", "eject [-d D]"},
    CommandInfo{Command::Load, "load", "Close the tray and load the disc", "load [-d D]"},
    CommandInfo{Command::Quit, "quit", "Ask the server to end (QuitSPTIService)", "quit"},
};

// The usage of the command the parse reached, or of the program as a whole.
std::string UsageLine(const std::vector<CLI::App*>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i]->parsed()) return std::string("Usage: quor-rip ") + kCommands[i].usage + " " + kReach + "\n";
  return std::string("Usage: quor-rip list|info|lookup|rip|speed|eject|load|quit [OPTIONS] ") + kReach +
         "\n(quor-rip --help and quor-rip COMMAND --help list the options)\n";
}

// An option missing its value would otherwise take the next word as one,
// even another option ("-o --mode 1" writing into a folder "--mode"); a
// folder whose name starts with '-' is still given as ./-name.
const CLI::Validator kNotAnOption(
    [](std::string& value) -> std::string {
      if (value.size() > 1 && value.front() == '-') return "it needs a value, and " + value + " is an option";
      return {};
    },
    "", "NotAnOption");

// The first word that is neither an option nor the value of one of the
// options before a command: what was meant as the command, when no command
// was recognised.
std::optional<std::string_view> FirstWord(std::span<const char* const> argv) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view word = argv[i] == nullptr ? std::string_view() : argv[i];
    if (word.empty()) continue;
    if (word == "-d" || word == "--drive" || word == "--socket" || word == "--bus") {
      ++i;  // its value
      continue;
    }
    if (word.front() != '-') return word;
  }
  return std::nullopt;
}

// What CLI11 says when no command came ("A subcommand is required") does not
// name the word it did not know.
std::string Sentence(const CLI::ParseError& e, const std::vector<CLI::App*>& commands,
                     std::span<const char* const> argv) {
  for (const CLI::App* command : commands)
    if (command->parsed()) return e.what();
  if (const auto word = FirstWord(argv))
    return std::string(*word) + " is not a command: give list, info, lookup, rip, speed, eject, load or quit";
  return e.what();
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(std::span<const char* const> argv, std::ostream& out, std::ostream& err,
                                            int* exitCode) {
  CommandLine line;
  CLI::App app{"Rips audio CDs through the quorSPTIService server.", "quor-rip"};
  app.set_version_flag("--version", "quor-rip " QUOR_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the reaching options and -d also after the command
  // Every option takes exactly one value, so that a track list may follow
  // any of them.
  app.add_option("-d,--drive", line.drive, "Drive letter (default: the first drive)")->expected(1)->check(kNotAnOption);
  app.add_option("--socket", line.socket, "Reach the server through its direct socket at this path")
      ->expected(1)
      ->check(kNotAnOption);
  app.add_option("--bus", line.bus, "Reach the server through this bus: session, system or a D-Bus address")
      ->expected(1)
      ->check(kNotAnOption);

  const auto addLookupOptions = [&line](CLI::App* command) {
    command->add_option("--cddb-server", line.cddbServer, "CDDB server as HOST or HOST:PORT (the server's setting)")
        ->expected(1)
        ->check(kNotAnOption);
    command->add_option("--email", line.cddb.email, "E-mail address sent to the CDDB server")
        ->expected(1)
        ->check(kNotAnOption);
    command->add_option("--pick", line.pick, "With several CDDB matches, take this one (from 1)")
        ->expected(1)
        ->check(CLI::PositiveNumber);
    command->add_flag("--refresh", line.refresh, "Ask the CDDB server even when the drive holds names");
  };

  std::vector<CLI::App*> commands;  // in the order of kCommands
  for (const CommandInfo& info : kCommands) commands.push_back(app.add_subcommand(info.name, info.summary));
  CLI::App* lookup = commands[2];
  CLI::App* rip = commands[3];
  CLI::App* speed = commands[4];

  addLookupOptions(lookup);
  lookup->add_flag("--raw", line.raw, "Also print the disc's CDDB entry as the server sent it (asks the server again)");

  std::vector<std::string> formats;
  int mode = 1;
  bool noLookup = false, flat = false;
  rip->add_option("tracks", line.rip.tracks, "Tracks: all, or numbers and ranges such as 1,3,5-7")
      ->expected(1)
      ->capture_default_str();
  // One format an -f; a second -f adds the other.
  rip->add_option("-f,--format", formats, "flac or wav; give it twice for both (default flac)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::IsMember({"flac", "wav"}));
  rip->add_option("-o,--output", line.rip.output, "Folder for the files")
      ->expected(1)
      ->check(kNotAnOption)
      ->capture_default_str();
  rip->add_flag("--flat", flat, "No \"Artist - Album\" folder: the files go straight into the output folder");
  rip->add_option("--mode", mode, "Read mode: 1 with the drive's jitter correction, 0 without")
      ->expected(1)
      ->check(CLI::IsMember({0, 1}))
      ->capture_default_str();
  rip->add_flag("--no-lookup", noLookup, "Rip without looking the disc up in CDDB");
  addLookupOptions(rip);

  speed->add_option("speed", line.speed, "max, a multiple such as 8x, or kB/s")->expected(1)->required();

  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      *exitCode = app.exit(e, out, err);
      return std::nullopt;
    }
    err << "quor-rip: " << Sentence(e, commands, argv) << "\n" << UsageLine(commands);
    *exitCode = static_cast<int>(ExitCode::Usage);
    return std::nullopt;
  }

  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i]->parsed()) line.command = kCommands[i].command;
  if (!formats.empty()) {
    line.rip.formats.clear();
    for (const std::string& f : formats) line.rip.formats.push_back(f == "wav" ? AudioFormat::Wav : AudioFormat::Flac);
  }
  line.rip.mode = mode == 0 ? ReadMode::Plain : ReadMode::Corrected;
  line.rip.lookup = !noLookup;
  line.rip.albumFolder = !flat;
  line.rip.drive = line.drive;
  *exitCode = 0;
  return line;
}

}  // namespace quor::rip
