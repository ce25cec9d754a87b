// quor-rip: rips audio CDs through the quorSPTIService server, as a desktop
// application would: over D-Bus, through the bus when the server is on one,
// else through its direct socket.
//
//   quor-rip list
//   quor-rip info [-d D]
//   quor-rip lookup [-d D] [--pick N] [--refresh] [--raw] [--cddb-server HOST[:PORT]] [--email ADDRESS]
//   quor-rip rip [-d D] [TRACKS] [-f flac|wav]... [-o FOLDER] [--mode 1|0] [--no-lookup] [--pick N]
//   quor-rip speed [-d D] max|Nx|KBPS
//   quor-rip eject [-d D]     quor-rip load [-d D]     quor-rip quit
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "dbus/drive_problems.h"
#include "tools/rip/commands.h"
#include "tools/rip/rip_error.h"

namespace {

using quor::rip::ExitCode;
using quor::rip::RipError;

struct Connection {
  std::shared_ptr<quor::dbus::ServerConnection> server;
  quor::ComPtr<quor::ICD_Manager> manager;  // released before the connection
};

std::string Hex(quor::HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// --socket, --bus, or what the environment says (QUORSPTI_SOCKET,
// QUORSPTI_BUS, then the local server's socket, the session bus, the
// service's socket, the system bus).
Connection Connect(const std::string& socket, const std::string& bus) {
  using quor::dbus::BusChoice;
  using quor::dbus::ServerConnection;
  Connection c;
  std::string error;
  if (!socket.empty()) {
    c.server = ServerConnection::ToSocket(socket, &error);
  } else if (!bus.empty()) {
    bool valid = false;
    const BusChoice choice = BusChoice::Parse(bus, &valid);
    if (!valid || choice.kind == BusChoice::Kind::kNone)
      throw RipError(ExitCode::Usage, "'" + bus + "' is not a bus: give session, system or a D-Bus address.");
    c.server = ServerConnection::ToBus(choice, &error);
  } else {
    c.server = ServerConnection::FromEnvironment(&error);
  }
  if (!c.server) throw RipError(ExitCode::NoServer, "Cannot reach the quorSPTIService server: " + error + ".");
  const quor::HRESULT status = quor::dbus::ManagerProxy::Create(c.server, &c.manager);
  if (status != quor::S_OK || !c.manager) {
    const std::string why = c.server->LastError().empty() ? "status " + Hex(status) : c.server->LastError();
    throw RipError(ExitCode::NoServer, "The quorSPTIService server is not running or does not answer (" + why + ").");
  }
  return c;
}

// The devices the server could not open (nothing from a server that cannot
// say, such as an older one).
std::vector<quor::rip::DriveProblem> DriveProblems(const Connection& c) {
  std::vector<quor::rip::DriveProblem> problems;
  const auto fetched = quor::dbus::FetchDriveProblems(*c.server, quor::dbus::ProxyPath(c.manager.Get()));
  if (fetched)
    for (const quor::dbus::DriveProblem& p : *fetched) problems.push_back({p.letter, p.device, p.reason});
  return problems;
}

// The first line of the CDDB server's last answer (nothing from a server
// that cannot say, such as an older one).
std::optional<std::string> CDDBReplyLine(const Connection& c) {
  return quor::dbus::FetchCDDBReplyLine(*c.server, quor::dbus::ProxyPath(c.manager.Get()));
}

// Several CDDB matches: the one given with --pick, else the one the person
// types on standard input (nothing, or end of input: none).
quor::rip::MatchPicker Picker(int pick) {
  return [pick](const std::vector<quor::CDDB_QueryItem>& items) -> std::optional<std::size_t> {
    if (pick > 0) {
      if (static_cast<std::size_t>(pick) > items.size())
        throw RipError(ExitCode::Usage, "There is no match " + std::to_string(pick) + "; the CDDB server offered " +
                                            std::to_string(items.size()) + ".");
      return static_cast<std::size_t>(pick - 1);
    }
    std::cout << "The CDDB server offered " << items.size() << " matches:\n";
    for (std::size_t i = 0; i < items.size(); ++i)
      std::cout << "  " << i + 1 << ". " << quor::rip::DescribeMatch(items[i]) << "\n";
    std::cout << std::flush;
    std::cerr << "Pick one (1 to " << items.size() << ", nothing for none): " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    try {
      const int chosen = std::stoi(line);
      if (chosen >= 1 && static_cast<std::size_t>(chosen) <= items.size()) return static_cast<std::size_t>(chosen - 1);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  };
}

void OnStopSignal(int) { quor::rip::RequestStop(); }

void InstallSignals() {
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;  // a second ^C ends the program at once
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A file grown past its limit is a write error to report, not a reason to die.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Rips audio CDs through the quorSPTIService server."};
  app.require_subcommand(1);
  app.fallthrough();
  std::string drive, socket, bus;
  app.add_option("-d,--drive", drive, "Drive letter (default: the first drive)");
  app.add_option("--socket", socket, "Reach the server through its direct socket at this path");
  app.add_option("--bus", bus, "Reach the server through this bus: session, system or a D-Bus address");

  quor::rip::CddbSettings cddb;
  std::string cddbServer;
  int pick = 0;
  bool refresh = false;
  const auto addLookupOptions = [&](CLI::App* command) {
    command->add_option("--cddb-server", cddbServer, "CDDB server as HOST or HOST:PORT (the server's setting)");
    command->add_option("--email", cddb.email, "E-mail address sent to the CDDB server");
    command->add_option("--pick", pick, "With several CDDB matches, take this one (from 1)")->check(CLI::PositiveNumber);
    command->add_flag("--refresh", refresh, "Ask the CDDB server even when the drive holds names");
  };

  CLI::App* list = app.add_subcommand("list", "List the drives and what disc each holds");
  CLI::App* info = app.add_subcommand("info", "Show a drive's capabilities and its disc's table of contents");
  CLI::App* lookup = app.add_subcommand("lookup", "Look the disc up in CDDB and keep its names in the drive");
  addLookupOptions(lookup);
  bool raw = false;
  lookup->add_flag("--raw", raw, "Also print the disc's CDDB entry as the server sent it (asks the server again)");

  quor::rip::RipRequest rip;
  std::vector<std::string> formats;
  int mode = 1;
  bool noLookup = false, flat = false;
  CLI::App* ripCommand = app.add_subcommand("rip", "Rip audio tracks to FLAC or WAV files");
  ripCommand->add_option("tracks", rip.tracks, "Tracks: all, or numbers and ranges such as 1,3,5-7")
      ->capture_default_str();
  ripCommand->add_option("-f,--format", formats, "flac or wav; give it twice for both (default flac)")
      ->check(CLI::IsMember({"flac", "wav"}));
  ripCommand->add_option("-o,--output", rip.output, "Folder for the files")->capture_default_str();
  ripCommand->add_flag("--flat", flat, "No \"Artist - Album\" folder: the files go straight into the output folder");
  ripCommand->add_option("--mode", mode, "Read mode: 1 with the drive's jitter correction, 0 without")
      ->check(CLI::IsMember({0, 1}))
      ->capture_default_str();
  ripCommand->add_flag("--no-lookup", noLookup, "Rip without looking the disc up in CDDB");
  addLookupOptions(ripCommand);

  std::string speed;
  CLI::App* speedCommand = app.add_subcommand("speed", "Set the drive's read speed");
  speedCommand->add_option("speed", speed, "max, a multiple such as 8x, or kB/s")->required();
  CLI::App* eject = app.add_subcommand("eject", "Eject the disc");
  CLI::App* load = app.add_subcommand("load", "Close the tray and load the disc");
  CLI::App* quit = app.add_subcommand("quit", "Ask the server to end (QuitSPTIService)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : static_cast<int>(ExitCode::Usage);
  }

  InstallSignals();
  Connection connection;
  try {
    if (!cddbServer.empty()) quor::rip::ParseCddbServer(cddbServer, cddb);
    connection = Connect(socket, bus);
    quor::ICD_Manager& manager = *connection.manager;
    quor::rip::LookupRequest lookupRequest{drive, cddb, refresh, raw,
                                           [&connection] { return CDDBReplyLine(connection); }};
    if (*list) {
      quor::rip::ListDrives(manager, std::cout, [&connection] { return DriveProblems(connection); });
    } else if (*info) {
      quor::rip::ShowDriveInfo(manager, drive, std::cout);
    } else if (*lookup) {
      quor::rip::LookUpDisc(manager, lookupRequest, Picker(pick), std::cout);
    } else if (*ripCommand) {
      rip.drive = drive;
      if (!formats.empty()) {
        rip.formats.clear();
        for (const std::string& f : formats)
          rip.formats.push_back(f == "wav" ? quor::rip::AudioFormat::Wav : quor::rip::AudioFormat::Flac);
      }
      rip.mode = mode == 0 ? quor::rip::ReadMode::Plain : quor::rip::ReadMode::Corrected;
      rip.lookup = !noLookup;
      rip.albumFolder = !flat;
      rip.lookupRequest = lookupRequest;
      rip.terminal = ::isatty(STDERR_FILENO) == 1;
      quor::rip::RipTracks(manager, rip, Picker(pick), std::cout, std::cerr);
    } else if (*speedCommand) {
      quor::rip::SetSpeed(manager, drive, speed, std::cout);
    } else if (*eject) {
      quor::rip::Eject(manager, drive, std::cout);
    } else if (*load) {
      quor::rip::Load(manager, drive, std::cout);
    } else if (*quit) {
      manager.QuitSPTIService();
      std::cout << "The server was asked to end.\n";
    }
  } catch (const RipError& e) {
    std::cout << std::flush;
    std::cerr << (e.Code() == ExitCode::Interrupted ? "\n" : "") << "quor-rip: " << e.what() << "\n";
    // A call that failed on its way (not a drive's answer): what D-Bus said.
    if (e.Code() == ExitCode::NoServer && connection.manager && !connection.server->LastError().empty())
      std::cerr << "quor-rip: " << connection.server->LastError() << "\n";
    return static_cast<int>(e.Code());
  } catch (const std::exception& e) {
    std::cerr << "quor-rip: " << e.what() << "\n";
    return static_cast<int>(ExitCode::Failed);
  }
  return 0;
}
