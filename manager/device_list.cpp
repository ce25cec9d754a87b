// The manager's drive side: the one-time discovery of CD-ROM drives, the
// adapter count, and the three ways a client reaches a drive object.
#include <array>
#include <new>
#include <string>

#include "automation/quit_request.h"
#include "cdrom/cd_rom.h"
#include "manager/cd_manager.h"
#include "manager/process_state.h"

namespace quor {
namespace {

constexpr int kFirstDriveIndex = 2;  // C:; A: and B: are never examined
constexpr int kLastDriveIndex = 25;  // Z:

// Adds a reference that belongs to the caller, who must release it. The list keeps its own, so a
// drive handed out stays alive after ReleaseDeviceList has emptied the list.
HRESULT HandOutDrive(ICD_Rom* drive, ICD_Rom** out) {
  drive->AddRef();
  *out = drive;
  return S_OK;
}

}  // namespace

std::vector<ComPtr<ICD_Rom>>& DeviceList() { return ProcessState::Current().DeviceList(); }

void ResetManagerStateForTesting() { ProcessState::Current().ResetDevicesForTesting(); }

// The flag is process-wide while m_NumAdapters belongs to the object, so the count is worked out
// only in the manager that ran the discovery. The drives must be found before the loop below can
// ask them for their numbers.
HRESULT CCD_Manager::InitManager() {
  ProcessState& process = ProcessState::Current();
  if (process.ManagerInitialized()) return S_OK;
  FindCDRomDevices();
  RetrieveCDDBServerAddress();

  // One slot per possible byte value: the cast below keeps what GetHA returns within 0 to 255.
  // Slot 0 is set beforehand, so the count is 1 even without drives.
  std::array<bool, 256> adapterSeen{};
  adapterSeen[0] = true;
  for (const auto& drive : process.DeviceList()) {
    VARIANT_BOOL used = kFalse;
    drive->IsUsed(&used);
    if (!FromVariantBool(used)) continue;
    std::int32_t ha = 0;
    drive->GetHA(&ha);
    adapterSeen[static_cast<std::uint8_t>(ha)] = true;
  }
  int highest = 0;
  for (int i = 0; i < 256; ++i) {
    if (adapterSeen[static_cast<std::size_t>(i)]) highest = i;
  }
  // The count is the highest number seen plus one, gaps included: used drives on 0 and 3 give 4,
  // not 2.
  m_NumAdapters = highest + 1;

  process.SetManagerInitialized();
  return S_OK;
}

void CCD_Manager::FindCDRomDevices() {
  ProcessState& process = ProcessState::Current();
  platform::DeviceProvider& devices = process.Devices();
  // Walking the indexes upwards is what gives the list its drive-letter order; nothing sorts it
  // later.
  for (int index = kFirstDriveIndex; index <= kLastDriveIndex; ++index) {
    if (!devices.IsCdRom(index)) continue;
    ComPtr<ICD_Rom> drive = CCD_Rom::Create();
    if (!drive) continue;
    // Only S_OK lets a drive into the list. With any other result the ComPtr releases it at the
    // end of this pass and the search goes on.
    if (drive->InitDevice(index) == S_OK) process.DeviceList().push_back(std::move(drive));
  }
}

void CCD_Manager::ReleaseDeviceList() {
  auto& list = DeviceList();
  // Each entry is emptied before its drive is released, so code that runs during the release and
  // reads the list meets a null entry, not a drive being destroyed. The size changes only at the
  // clear below.
  for (auto& entry : list) {
    ComPtr<ICD_Rom> drive = std::move(entry);  // the entry is null before the drive goes
    drive.Reset();
  }
  list.clear();
}

HRESULT CCD_Manager::GetNumAdapters(std::int32_t* outNumAdapters) {
  if (outNumAdapters == nullptr) return E_POINTER;
  *outNumAdapters = m_NumAdapters;
  return S_OK;
}

HRESULT CCD_Manager::GetNumCDRomDevices(std::int32_t* outNumDevices) {
  if (outNumDevices == nullptr) return E_POINTER;
  *outNumDevices = static_cast<std::int32_t>(DeviceList().size());
  return S_OK;
}

HRESULT CCD_Manager::GetCDRomDeviceAt(std::int32_t inDeviceIndex, ICD_Rom** outCDRomDevice) {
  if (outCDRomDevice == nullptr) return E_POINTER;
  *outCDRomDevice = nullptr;
  const auto& list = DeviceList();
  if (inDeviceIndex < 0 || static_cast<std::size_t>(inDeviceIndex) >= list.size()) return kStatusFailed;
  return HandOutDrive(list[static_cast<std::size_t>(inDeviceIndex)].Get(), outCDRomDevice);
}

// Compares the whole text, not just its first character. Only a to z are raised to capitals, and
// only in the client's text: "d" finds the drive whose GetDriveLetter gives "D".
HRESULT CCD_Manager::GetCDRomDeviceFromDriveLetter(const BString& inDriveLetter, ICD_Rom** outCDRomDevice) {
  if (outCDRomDevice == nullptr) return E_POINTER;
  *outCDRomDevice = nullptr;
  std::u16string wanted;
  try {
    wanted.assign(inDriveLetter.View());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (wanted.empty()) return kStatusFailed;
  for (char16_t& ch : wanted) {
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
  }
  for (const auto& drive : DeviceList()) {
    BString letter;
    drive->GetDriveLetter(&letter);
    if (letter.View() == wanted) return HandOutDrive(drive.Get(), outCDRomDevice);
  }
  return kStatusFailed;
}

HRESULT CCD_Manager::QuitSPTIService() {
  PostQuitRequest();
  return S_OK;
}

}  // namespace quor
