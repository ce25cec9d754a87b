// quor-kernel-probe: what the real-kernel suite asks of a drive object that
// no client command exposes, in this process, through the drive map:
//
//   quor-kernel-probe read LETTER MODE START COUNT [FILE]
//       one Read of COUNT frames from START in MODE (0 or 1); prints
//       "read status=S frames=F valid=V zero=yes|no" and writes the valid
//       bytes to FILE
//   quor-kernel-probe limit LETTER
//       the most bytes one command may carry on the drive's device, as its
//       open device reports it: "limit bytes=N"
//
// Exit status 0 when the probe ran (whatever the drive answered), 2 on a bad
// command line, 4 when there is no drive under LETTER.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "cdrom/cd_rom.h"
#include "drives/devices.h"
#include "drives/drive_map.h"
#include "manager/cd_manager.h"

namespace {

using namespace quor;

int Usage() {
  std::fprintf(stderr,
               "usage: quor-kernel-probe read LETTER MODE START COUNT [FILE]\n"
               "       quor-kernel-probe limit LETTER\n");
  return 2;
}

ComPtr<ICD_Rom> FindDrive(ICD_Manager& manager, char letter) {
  std::int32_t count = 0;
  manager.GetNumCDRomDevices(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    ICD_Rom* raw = nullptr;
    if (manager.GetCDRomDeviceAt(i, &raw) != S_OK) continue;
    auto rom = ComPtr<ICD_Rom>::Adopt(raw);
    BString name;
    rom->GetDriveLetter(&name);
    const std::string text = name.ToUtf8();
    if (!text.empty() && (text[0] & ~0x20) == (letter & ~0x20)) return rom;
  }
  return nullptr;
}

int ReadProbe(char letter, int argc, char** argv) {
  if (argc < 6) return Usage();
  const auto mode = static_cast<std::int16_t>(std::atoi(argv[3]));
  const auto start = static_cast<std::int32_t>(std::atol(argv[4]));
  const auto frames = static_cast<std::int32_t>(std::atol(argv[5]));
  ComPtr<ICD_Manager> manager = CCD_Manager::Create();
  if (!manager) return 1;
  manager->InitManager();
  ComPtr<ICD_Rom> rom = FindDrive(*manager, letter);
  if (!rom) {
    std::fprintf(stderr, "quor-kernel-probe: no drive %c:\n", letter);
    return 4;
  }
  Variant buffer, info;
  const HRESULT status = rom->Read(mode, frames, start, &buffer, &info);
  std::uint32_t valid = 0, offset = 0;
  if (info.IsArray() && info.Array().ElementCount() >= 6) {
    valid = info.Array().GetNumber(0);
    offset = info.Array().GetNumber(4);
  }
  std::span<const std::uint8_t> bytes;
  if (buffer.IsArray()) bytes = buffer.Array().Bytes();
  if (offset > bytes.size()) offset = static_cast<std::uint32_t>(bytes.size());
  bytes = bytes.subspan(offset, std::min<std::size_t>(valid, bytes.size() - offset));
  const bool zero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
  std::printf("read status=%d frames=%d valid=%zu zero=%s\n", static_cast<int>(status), frames, bytes.size(),
              zero ? "yes" : "no");
  if (argc > 6) {
    std::ofstream out(argv[6], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

int LimitProbe(char letter) {
  const int index = (letter & ~0x20) - 'A';
  if (index < 0 || index >= 26 || !drives::Devices().IsCdRom(index)) {
    std::fprintf(stderr, "quor-kernel-probe: no drive %c:\n", letter);
    return 4;
  }
  std::unique_ptr<platform::ScsiDevice> device = drives::Devices().Open(index, false);
  if (!device) {
    std::fprintf(stderr, "quor-kernel-probe: drive %c: cannot be opened\n", letter);
    return 1;
  }
  std::printf("limit bytes=%u\n", device->MaxTransferBytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[2]).size() != 1) return Usage();
  const drives::DriveMapLoad load = drives::DriveMap::FromEnvironment();
  if (!load.error.empty()) {
    std::fprintf(stderr, "quor-kernel-probe: %s\n", load.error.c_str());
    return 2;
  }
  drives::SetDevices(load.map);
  const std::string_view command = argv[1];
  if (command == "read") return ReadProbe(argv[2][0], argc, argv);
  if (command == "limit") return LimitProbe(argv[2][0]);
  return Usage();
}
