/*
 * Finds drives through the manager and passes a person's CDDB settings on to it. FindDrive either
 * takes the first entry of AllDrives or normalizes the letter and asks the manager for it; both
 * ways call InitManager before asking for a drive. ParseCddbServer fills the settings that
 * ApplyCddbSettings later sends, and that second step needs the manager initialised already.
 */
#include "tools/rip/drive_session.h"

#include <cctype>
#include <charconv>

#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

// SetCDDBOption's option numbers.
constexpr std::int32_t kOptionServerHost = 0;
constexpr std::int32_t kOptionUserEmail = 4;
constexpr std::int32_t kOptionServerPort = 7;

}  // namespace

std::string NormalizedDriveLetter(std::string_view text) {
  std::string_view letter = text;
  if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
  // The cast matters: isalpha and toupper are undefined for negative values, which a plain char
  // from UTF-8 text can have.
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
    throw RipError(ExitCode::NoSuchDrive, "'" + std::string(text) + "' is not a drive letter (A to Z).");
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))));
}

std::vector<ComPtr<ICD_Rom>> AllDrives(ICD_Manager& manager) {
  ThrowIfCallFailed(manager.InitManager(), "InitManager");
  std::int32_t count = 0;
  ThrowIfCallFailed(manager.GetNumCDRomDevices(&count), "GetNumCDRomDevices");
  std::vector<ComPtr<ICD_Rom>> drives;
  for (std::int32_t i = 0; i < count; ++i) {
    ICD_Rom* rom = nullptr;
    // A device that cannot be fetched is left out, so a position in the result may differ from the
    // manager's index.
    if (manager.GetCDRomDeviceAt(i, &rom) == S_OK && rom != nullptr) drives.push_back(ComPtr<ICD_Rom>::Adopt(rom));
  }
  return drives;
}

ComPtr<ICD_Rom> FindDrive(ICD_Manager& manager, std::string_view letter) {
  if (letter.empty()) {
    std::vector<ComPtr<ICD_Rom>> drives = AllDrives(manager);
    if (drives.empty()) throw RipError(ExitCode::NoSuchDrive, "The server found no CD-ROM drive.");
    return drives.front();
  }
  const std::string normalized = NormalizedDriveLetter(letter);
  ThrowIfCallFailed(manager.InitManager(), "InitManager");
  ICD_Rom* rom = nullptr;
  const HRESULT found = manager.GetCDRomDeviceFromDriveLetter(BString::FromUtf8(normalized), &rom);
  ThrowIfCallFailed(found, "GetCDRomDeviceFromDriveLetter");
  // A call can get past ThrowIfCallFailed and still not return S_OK; that outcome, or a null
  // pointer, means no such drive.
  if (found != S_OK || rom == nullptr)
    throw RipError(ExitCode::NoSuchDrive, "There is no CD-ROM drive " + normalized + ":.");
  return ComPtr<ICD_Rom>::Adopt(rom);
}

// A getter that does not return S_OK gives an empty string, so callers cannot tell a failure from
// an empty value.
std::string Text(ICD_Rom& rom, HRESULT (ICD_Rom::*getter)(BString*), bool trim) {
  BString value;
  if ((rom.*getter)(&value) != S_OK) return {};
  std::string text = value.ToUtf8();
  if (trim)
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string DriveLetter(ICD_Rom& rom) { return Text(rom, &ICD_Rom::GetDriveLetter); }

void ParseCddbServer(std::string_view text, CddbSettings& settings) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    settings.host = std::string(text);
    return;
  }
  const std::string_view port = text.substr(colon + 1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The end check refuses trailing text such as "80x", and an empty port fails in from_chars. The
  // host is assigned after this check, so a bad port leaves the settings untouched.
  if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
    throw RipError(ExitCode::Usage, "'" + std::string(port) + "' is not a port number (1 to 65535).");
  settings.host = std::string(text.substr(0, colon));
  settings.port = value;
}

void ApplyCddbSettings(ICD_Manager& manager, const CddbSettings& settings) {
  // A setting without a value is not sent, which leaves the manager's own in force. Text options
  // travel in the second argument, the port in the third.
  if (settings.host) manager.SetCDDBOption(kOptionServerHost, BString::FromUtf8(*settings.host), 0);
  if (settings.port) manager.SetCDDBOption(kOptionServerPort, BString::Empty(), *settings.port);
  if (settings.email) manager.SetCDDBOption(kOptionUserEmail, BString::FromUtf8(*settings.email), 0);
}

}  // namespace quor::rip
