// quor-rip: rips audio CDs through the quorSPTIService server, as a desktop
// application would: over D-Bus, through the bus when the server is on one,
// else through its direct socket.
//
//   quor-rip list
//   quor-rip info [-d D]
//   quor-rip lookup [-d D] [--pick N] [--refresh] [--raw] [--cddb-server HOST[:PORT]] [--email ADDRESS]
//   quor-rip rip [-d D] [TRACKS] [-f flac|wav]... [-o FOLDER] [--flat] [--mode 1|0] [--no-lookup] [--pick N]
//   quor-rip speed [-d D] max|Nx|KBPS
//   quor-rip eject [-d D]     quor-rip load [-d D]     quor-rip quit
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "dbus/drive_problems.h"
#include "tools/rip/command_line.h"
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
  struct sigaction action {};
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
  int exitCode = 0;
  std::optional<quor::rip::CommandLine> parsed = quor::rip::ParseCommandLine(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)), std::cout, std::cerr, &exitCode);
  if (!parsed) return exitCode;
  quor::rip::CommandLine& line = *parsed;
  using quor::rip::Command;

  InstallSignals();
  Connection connection;
  try {
    if (!line.cddbServer.empty()) quor::rip::ParseCddbServer(line.cddbServer, line.cddb);
    connection = Connect(line.socket, line.bus);
    quor::ICD_Manager& manager = *connection.manager;
    quor::rip::LookupRequest lookupRequest{line.drive, line.cddb, line.refresh, line.raw,
                                           [&connection] { return CDDBReplyLine(connection); }};
    switch (line.command) {
      case Command::List:
        quor::rip::ListDrives(manager, std::cout, [&connection] { return DriveProblems(connection); });
        break;
      case Command::Info: quor::rip::ShowDriveInfo(manager, line.drive, std::cout); break;
      case Command::Lookup: quor::rip::LookUpDisc(manager, lookupRequest, Picker(line.pick), std::cout); break;
      case Command::Rip:
        line.rip.lookupRequest = lookupRequest;
        line.rip.terminal = ::isatty(STDERR_FILENO) == 1;
        quor::rip::RipTracks(manager, line.rip, Picker(line.pick), std::cout, std::cerr);
        break;
      case Command::Speed: quor::rip::SetSpeed(manager, line.drive, line.speed, std::cout); break;
      case Command::Eject: quor::rip::Eject(manager, line.drive, std::cout); break;
      case Command::Load: quor::rip::Load(manager, line.drive, std::cout); break;
      case Command::Quit:
        manager.QuitSPTIService();
        std::cout << "The server was asked to end.\n";
        break;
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
