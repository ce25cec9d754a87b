// The program quorSPTIService.
#include <cstdio>
#include <span>

#include "host/command_line.h"
#include "host/service_module.h"
#include "manager/process_state.h"

#ifndef QUOR_VERSION
#error "QUOR_VERSION must name the project's version"
#endif

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
  // Answered before the environment is read or anything is registered or started.
  switch (quor::host::FindInfoSwitch(args)) {
    case quor::host::InfoSwitch::Help:
      std::fwrite(quor::host::HostUsage().data(), 1, quor::host::HostUsage().size(), stdout);
      return 0;
    case quor::host::InfoSwitch::Version: std::puts("quorSPTIService " QUOR_VERSION); return 0;
    case quor::host::InfoSwitch::None: break;
  }
  // The environment is read here, once; every part of the server is handed
  // what it holds. The process state lives for the whole run, beyond the
  // module's class objects and the manager they make.
  const quor::platform::Settings environment = quor::platform::Settings::FromEnvironment();
  quor::ProcessState process(environment);
  quor::ProcessState::InForce inForce(process);
  quor::host::CquorSPTIServiceModule module(quor::host::HostSettings::From(environment));
  const std::int32_t code = module.WinMain(quor::host::JoinCommandLine(args));
  // The process's exit status carries the low 8 bits of the result.
  return static_cast<int>(static_cast<std::uint32_t>(code) & 0xFFu);
}
