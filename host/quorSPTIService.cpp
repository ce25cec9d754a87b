// The program quorSPTIService.
#include <span>

#include "host/command_line.h"
#include "host/service_module.h"
#include "manager/process_state.h"

int main(int argc, char** argv) {
  // The environment is read here, once; every part of the server is handed
  // what it holds. The process state lives for the whole run, beyond the
  // module's class objects and the manager they make.
  const quor::platform::Settings environment = quor::platform::Settings::FromEnvironment();
  quor::ProcessState process(environment);
  quor::ProcessState::InForce inForce(process);
  quor::host::CquorSPTIServiceModule module(quor::host::HostSettings::From(environment));
  const std::int32_t code =
      module.WinMain(quor::host::JoinCommandLine(std::span<const char* const>(argv, static_cast<std::size_t>(argc))));
  // The process's exit status carries the low 8 bits of the result.
  return static_cast<int>(static_cast<std::uint32_t>(code) & 0xFFu);
}
