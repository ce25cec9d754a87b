// quor-list-drives: the drives the drive map gives, as the manager finds them
// (letter, description and identity strings), in this process, and each
// device that could not be opened with the reason.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cdrom/cd_rom.h"
#include "drives/devices.h"
#include "drives/drive_map.h"
#include "drives/open_failure.h"
#include "manager/cd_manager.h"

#ifndef QUOR_VERSION
#error "QUOR_VERSION must name the project's version"
#endif

namespace {

std::string Get(quor::ICD_Rom& rom, quor::HRESULT (quor::ICD_Rom::*getter)(quor::BString*)) {
  quor::BString value;
  (rom.*getter)(&value);
  return value.ToUtf8();
}

constexpr const char* kUsage =
    "Usage: quor-list-drives [--help] [--version]  (the drive map comes from QUORSPTI_DRIVES)\n";

// Anything on the command line but help and --version is refused with the
// usage and exit code 2 rather than ignored.
constexpr int kUsageExit = 2;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Lists the CD-ROM drives the manager finds under the drive map (QUORSPTI_DRIVES), in this process.",
               "quor-list-drives"};
  app.set_version_flag("--version", "quor-list-drives " QUOR_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "quor-list-drives: %s\n%s", e.what(), kUsage);
    return kUsageExit;
  }

  using namespace quor;
  const drives::DriveMapLoad load = drives::DriveMap::FromEnvironment();
  if (!load.error.empty()) {
    std::fprintf(stderr, "quor-list-drives: %s\n", load.error.c_str());
    return 2;
  }
  std::printf("%s\n", load.Description().c_str());
  drives::SetDevices(load.map);

  {
    ComPtr<ICD_Manager> manager = CCD_Manager::Create();
    if (!manager) return 1;
    manager->InitManager();
    std::int32_t count = 0, adapters = 0;
    manager->GetNumCDRomDevices(&count);
    manager->GetNumAdapters(&adapters);
    std::printf("%d CD-ROM drive%s on %d adapter%s\n", count, count == 1 ? "" : "s", adapters,
                adapters == 1 ? "" : "s");
    for (std::int32_t i = 0; i < count; ++i) {
      ICD_Rom* raw = nullptr;
      if (manager->GetCDRomDeviceAt(i, &raw) != S_OK) continue;
      auto rom = ComPtr<ICD_Rom>::Adopt(raw);
      std::printf("%s: %s\n", Get(*rom, &ICD_Rom::GetDriveLetter).c_str(), Get(*rom, &ICD_Rom::GetCDId).c_str());
      std::printf("    vendor \"%s\"  product \"%s\"  revision \"%s\"  vendor-specific \"%s\"\n",
                  Get(*rom, &ICD_Rom::GetVendor).c_str(), Get(*rom, &ICD_Rom::GetProductID).c_str(),
                  Get(*rom, &ICD_Rom::GetRevision).c_str(), Get(*rom, &ICD_Rom::GetVendorSpec).c_str());
    }
    // The devices left out because they could not be opened, and why.
    for (const drives::OpenFailure& failure : drives::OpenFailures()) std::printf("%s\n", failure.Describe().c_str());
  }
  return 0;
}
