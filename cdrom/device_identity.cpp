// Opening the drive and identifying it: two INQUIRY commands, the SCSI address,
// the identity strings, the description and the fastest speed.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "automation/string_conversion.h"
#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"
#include "drives/devices.h"

namespace quor {
namespace {

constexpr std::uint32_t kInquiryLength = 100;
constexpr std::uint32_t kFirstInquiryTimeOutSeconds = 2;
constexpr std::uint8_t kFirstInquirySenseLength = 24;
constexpr std::int32_t kFastestSpeed = 0xFFFF;

// The text of a fixed field up to its first zero byte.
std::string_view UpToZero(const std::string& field) {
  const std::string_view view(field);
  return view.substr(0, view.find('\0'));
}

std::string Field(const std::array<std::uint8_t, kInquiryLength>& data, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data.data() + offset), size);
}

HRESULT HandOut(const std::string& field, BString* out) {
  if (out == nullptr) return E_POINTER;
  *out = ConvertToWide(UpToZero(field));
  return S_OK;
}

}  // namespace

void CCD_Rom::OpenDevice() {
  // The platform counts as the NT family from version 5 on, so read and write
  // access comes first; a failed open is tried once more with it flipped.
  platform::DeviceProvider& devices = drives::Devices();
  m_DeviceHandle = devices.Open(m_DriveIndex, true);
  if (!m_DeviceHandle) m_DeviceHandle = devices.Open(m_DriveIndex, false);
}

void CCD_Rom::CloseDevice() { m_DeviceHandle.reset(); }

HRESULT CCD_Rom::InitDevice(std::int32_t inDriveLetter) {
  m_DriveIndex = static_cast<std::uint8_t>(inDriveLetter & 0xFF);
  m_DriveIndexSet = true;
  // A handle still open (a client calling InitDevice again, or the recovery
  // after a lost handle) is closed before the new one is opened, so that no
  // descriptor is leaked and the drive sees one open at a time.
  CloseDevice();
  OpenDevice();
  if (!m_DeviceHandle) return kStatusFailed;
  m_DeviceHandle->MediumChangedSinceLastAsked();  // changes before this open are not this object's to report

  // The first INQUIRY goes straight to the device, without the recovery, and
  // with a short time-out: a drive that does not answer it is not listed.
  std::array<std::uint8_t, kInquiryLength> inquiry{};
  auto first = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, platform::kDataIn, kInquiryLength,
                               kFirstInquiryTimeOutSeconds, kFirstInquirySenseLength);
  if (m_DeviceHandle->PassThrough(first, inquiry) != platform::kErrorSuccess) return kStatusFailed;

  m_IsInitialized = true;
  if (const auto address = m_DeviceHandle->GetAddress()) {
    m_HA = address->PortNumber;
    m_TGT = address->TargetId;
    m_LUN = address->Lun;
  }

  inquiry.fill(0);
  auto second = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, platform::kDataIn, kInquiryLength);
  ExecutePassThrough(second, inquiry);
  m_Vendor = Field(inquiry, 8, 8);
  m_ProductID = Field(inquiry, 16, 16);
  m_Revision = Field(inquiry, 32, 4);
  m_VendorSpec = Field(inquiry, 36, 20);

  const std::string vendor(UpToZero(m_Vendor));
  const std::string product(UpToZero(m_ProductID));
  const std::string revision(UpToZero(m_Revision));
  char description[128];
  std::snprintf(description, sizeof description, "%s, %s v%s (%d:%d:%d)", vendor.c_str(), product.c_str(),
                revision.c_str(), m_HA, m_TGT, m_LUN);
  m_Description = description;

  SetCurrentReadSpeed(kFastestSpeed);
  return S_OK;
}

HRESULT CCD_Rom::IsUsed(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = ToVariantBool(m_IsInitialized);
  return S_OK;
}

namespace {
HRESULT HandOutNumber(std::int32_t value, std::int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}
}  // namespace

HRESULT CCD_Rom::GetHA(std::int32_t* outHA) { return HandOutNumber(m_HA, outHA); }
HRESULT CCD_Rom::GetTGT(std::int32_t* outTGT) { return HandOutNumber(m_TGT, outTGT); }
HRESULT CCD_Rom::GetLUN(std::int32_t* outLUN) { return HandOutNumber(m_LUN, outLUN); }
HRESULT CCD_Rom::GetPad(std::int32_t* outPad) { return HandOutNumber(m_Pad, outPad); }

HRESULT CCD_Rom::GetCDId(BString* outID) { return HandOut(m_Description, outID); }
HRESULT CCD_Rom::GetVendor(BString* outVendor) { return HandOut(m_Vendor, outVendor); }
HRESULT CCD_Rom::GetProductID(BString* outProductID) { return HandOut(m_ProductID, outProductID); }
HRESULT CCD_Rom::GetRevision(BString* outRevision) { return HandOut(m_Revision, outRevision); }
HRESULT CCD_Rom::GetVendorSpec(BString* outVendorSpec) { return HandOut(m_VendorSpec, outVendorSpec); }

HRESULT CCD_Rom::GetDriveLetter(BString* outDriveLetter) {
  if (outDriveLetter == nullptr) return E_POINTER;
  // Before any InitDevice there is no drive index: the letter is the empty
  // string, which matches no letter a client asks for.
  if (!m_DriveIndexSet) {
    *outDriveLetter = BString::Empty();
    return S_OK;
  }
  const char letter[2] = {static_cast<char>('A' + m_DriveIndex), '\0'};
  *outDriveLetter = ConvertToWide(letter);
  return S_OK;
}

}  // namespace quor
