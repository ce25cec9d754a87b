// quor-list-drives: the drives the drive map gives, as the manager finds them
// (letter, description and identity strings), in this process, and each
// device that could not be opened with the reason.
#include <cstdio>
#include <string>

#include "cdrom/cd_rom.h"
#include "manager/cd_manager.h"
#include "drives/devices.h"
#include "drives/drive_map.h"
#include "drives/open_failure.h"

namespace {

std::string Get(quor::ICD_Rom& rom, quor::HRESULT (quor::ICD_Rom::*getter)(quor::BString*)) {
  quor::BString value;
  (rom.*getter)(&value);
  return value.ToUtf8();
}

}  // namespace

int main() {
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
