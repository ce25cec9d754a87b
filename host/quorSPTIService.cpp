// The program quorSPTIService.
#include <span>

#include "host/command_line.h"
#include "host/service_module.h"

int main(int argc, char** argv) {
  quor::host::CquorSPTIServiceModule module(quor::host::HostSettings::FromEnvironment());
  const std::int32_t code =
      module.WinMain(quor::host::JoinCommandLine(std::span<const char* const>(argv, static_cast<std::size_t>(argc))));
  // The process's exit status carries the low 8 bits of the result.
  return static_cast<int>(static_cast<std::uint32_t>(code) & 0xFFu);
}
