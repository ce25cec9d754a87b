// quor-rip speed, eject and load.
#include <charconv>
#include <ostream>

#include "tools/rip/commands.h"
#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

// SET CD SPEED's value for the drive's fastest speed.
constexpr std::int32_t kFastest = 0xFFFF;
// One times CD speed as drives count it in SET CD SPEED, kB/s.
constexpr std::int32_t kOneTimes = 176;

// A negative status is the server gone; 1 is the drive (or the kernel, for a
// server that may only read from it) refusing the command, which changed
// nothing: `refusal` says what that means for the user.
void Check(HRESULT status, const std::string& what, const std::string& letter, const std::string& refusal) {
  ThrowIfCallFailed(status, what);
  if (status != S_OK) throw RipError(ExitCode::Failed, "Drive " + letter + ": refused to " + what + "; " + refusal);
}

}  // namespace

std::int32_t ParseSpeed(const std::string& text) {
  if (text == "max" || text == "fastest") return kFastest;
  std::string_view digits = text;
  const bool times = !digits.empty() && (digits.back() == 'x' || digits.back() == 'X');
  if (times) digits.remove_suffix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::int32_t limit = times ? kFastest / kOneTimes : kFastest;
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > limit)
    throw RipError(ExitCode::Usage, "'" + text + "' is not a speed: give max, a multiple such as 8x, or kB/s.");
  return times ? value * kOneTimes : value;
}

void SetSpeed(ICD_Manager& manager, const std::string& drive, const std::string& speed, std::ostream& out) {
  const std::int32_t value = ParseSpeed(speed);
  const ComPtr<ICD_Rom> rom = FindDrive(manager, drive);
  const std::string letter = DriveLetter(*rom);
  Check(rom->SetCurrentReadSpeed(value), "set its speed", letter,
        "its speed is unchanged (the drive may not take speed commands, or the server may only read from it).");
  if (value == kFastest)
    out << "Drive " << letter << ": reads at its fastest speed.\n";
  else
    out << "Drive " << letter << ": asked to read at " << value << " kB/s (" << (value + kOneTimes / 2) / kOneTimes
        << "x).\n";
}

void Eject(ICD_Manager& manager, const std::string& drive, std::ostream& out) {
  const ComPtr<ICD_Rom> rom = FindDrive(manager, drive);
  const std::string letter = DriveLetter(*rom);
  Check(rom->StartOrStopCD(kTrue, kFalse), "eject", letter,
        "the tray stays closed (another program may have locked it).");
  out << "Drive " << letter << ": ejected.\n";
}

void Load(ICD_Manager& manager, const std::string& drive, std::ostream& out) {
  const ComPtr<ICD_Rom> rom = FindDrive(manager, drive);
  const std::string letter = DriveLetter(*rom);
  Check(rom->StartOrStopCD(kTrue, kTrue), "load", letter,
        "the tray stays as it was (a slot-loading or laptop drive cannot pull its tray in).");
  out << "Drive " << letter << ": loaded.\n";
}

}  // namespace quor::rip
