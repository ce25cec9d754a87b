// The emulated drive's options as the drive map writes them: `key=value`
// entries joined by `,`, such as vendor=ACME,reads=readcd+d8,jitter=8.
#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "emulated/emulated_drive.h"

namespace quor::emulated {
namespace {

// With the 2352-byte frames the raw reads deliver, this is 235200 bytes, itself a multiple of 4,
// so the largest jitter the range check lets through also passes the sample check in ParseOption.
constexpr std::uint32_t kMaxJitterBytes = 100 * kFrameBytes;

// Names must be lower case: ParseFlags lowers the user's text before it compares, so a name with a
// capital could never match.
struct Flag {
  std::string_view name;
  std::uint32_t bit;
};

// Names are compared whole, so `readcd` and `readcd-user` stay distinct although one begins with
// the other.
constexpr std::array kReadFlags{
    Flag{"readcd", kReadCd}, Flag{"readcd-user", kReadCdUser}, Flag{"read10", kRead10}, Flag{"d8", kReadD8},
    Flag{"d4", kReadD4},
};
constexpr std::array kPageFlags{Flag{"2a", kPage2A}, Flag{"0d", kPage0D}};

// Returns false in every case so that a parser can end with `return Fail(...)`. A caller that
// passes a null `error` gets the refusal without the text.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  // Only A to Z change, whatever the locale; other bytes pass through as they are.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return result;
}

// Writes `*out` only on success. The final cast keeps the value only if `high` fits in Number, so
// pick the bound to suit the field being filled.
template <typename Number>
bool ParseNumber(std::string_view key, std::string_view value, std::uint64_t low, std::uint64_t high, Number* out,
                 std::string* error) {
  std::uint64_t number = 0;
  const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at the first character that is not a digit, so comparing `end` with the end
  // of the value is what refuses `8k`. A sign or leading space gives an error code, as does a
  // number too large for 64 bits.
  if (value.empty() || code != std::errc() || end != value.data() + value.size() || number < low || number > high)
    return Fail(error, "option " + std::string(key) + ": \"" + std::string(value) + "\" is not a number from " +
                           std::to_string(low) + " to " + std::to_string(high));
  *out = static_cast<Number>(number);
  return true;
}

// Flags joined by `+`, or `none`.
template <std::size_t N>
bool ParseFlags(std::string_view key, std::string_view value, const std::array<Flag, N>& flags, std::uint32_t* out,
                std::string* error) {
  // `rest` and `name` below are views into this lowered copy, so it has to outlive the loop.
  const std::string text = Lower(value);
  // `none` counts only as the whole value; in `none+d8` it is looked up as a flag and refused.
  if (text == "none") {
    *out = 0;
    return true;
  }
  // Collected apart from `*out`, so an unknown name late in the list leaves the caller's flags
  // untouched. A repeated name sets the same bit again and does no harm.
  std::uint32_t bits = 0;
  std::string_view rest = text;
  while (true) {
    const std::size_t plus = rest.find('+');
    // Without a `+`, `plus` is npos and substr takes all that remains. A trailing `+`, as in
    // `d8+`, leaves an empty last name, which matches no flag and is refused.
    const std::string_view name = rest.substr(0, plus);
    const auto flag = std::find_if(flags.begin(), flags.end(), [name](const Flag& f) { return f.name == name; });
    if (flag == flags.end()) {
      std::string known;
      for (const Flag& f : flags) known += (known.empty() ? "" : ", ") + std::string(f.name);
      return Fail(error, "option " + std::string(key) + ": unknown value \"" + std::string(name) +
                             "\" (known: " + known + ", joined with +; or none)");
    }
    bits |= flag->bit;
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  *out = bits;
  return true;
}

// INQUIRY identity fields hold printable ASCII only.
bool ParseIdentity(std::string_view key, std::string_view value, std::size_t width, std::string* out,
                   std::string* error) {
  // The width is a maximum: shorter values, even an empty one, are accepted and are not padded
  // here.
  if (value.size() > width)
    return Fail(error, "option " + std::string(key) + ": \"" + std::string(value) + "\" is longer than " +
                           std::to_string(width) + " characters");
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7E.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return Fail(error, "option " + std::string(key) + ": only printable ASCII characters are allowed");
  *out = std::string(value);
  return true;
}

bool ParseBool(std::string_view key, std::string_view value, bool* out, std::string* error) {
  if (value == "1" || value == "0") {
    *out = value == "1";
    return true;
  }
  return Fail(error, "option " + std::string(key) + ": \"" + std::string(value) + "\" is not 0 or 1");
}

// Frames and runs of frames joined by `+`: 1200+3000-3010.
bool ParseFrameRanges(std::string_view value, std::vector<FrameRange>* out, std::string* error) {
  // Ranges stay in the order given, unsorted and unmerged. FirstBadFrame looks through all of them
  // for the lowest bad frame, so order and overlap do not matter.
  std::vector<FrameRange> ranges;
  std::string_view rest = value;
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view item = rest.substr(0, plus);
    const std::size_t dash = item.find('-');
    FrameRange range;
    if (!ParseNumber("medium-errors", item.substr(0, dash), 0, UINT32_MAX, &range.first, error)) return false;
    // A frame without a dash is a run of one: 1200 becomes first 1200, last 1200. Both ends are
    // inclusive.
    range.last = range.first;
    // The first frame serves as the lower bound for the last, so 3010-3000 is refused and a stored
    // range never runs backwards.
    if (dash != std::string_view::npos &&
        !ParseNumber("medium-errors", item.substr(dash + 1), range.first, UINT32_MAX, &range.last, error))
      return false;
    ranges.push_back(range);
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  *out = std::move(ranges);
  return true;
}

struct ChangeName {
  std::string_view name;
  ChangeReport report;
};
// Lower case for the same reason as the flag names: ParseChange lowers the value first.
constexpr std::array kChangeNames{
    ChangeName{"28", ChangeReport::MediumChanged},
    ChangeName{"3a-28", ChangeReport::NoMediumThenChanged},
    ChangeName{"atapi", ChangeReport::NotReadyThenChanged},
    ChangeName{"no-28", ChangeReport::NoMediumNeverChanged},
};

bool ParseChange(std::string_view value, ChangeReport* out, std::string* error) {
  const std::string text = Lower(value);
  for (const ChangeName& change : kChangeNames) {
    if (change.name == text) {
      *out = change.report;
      return true;
    }
  }
  return Fail(error, "option change: unknown value \"" + std::string(value) + "\" (known: 28, 3a-28, atapi, no-28)");
}

bool ParseAddress(std::string_view value, platform::ScsiAddress* out, std::string* error) {
  // Filled in the order HA, TGT, LUN; they become the first, third and fourth fields of the
  // address, and the second is always 0.
  std::array<std::uint8_t, 3> parts{};
  std::string_view rest = value;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t colon = rest.find(':');
    // The first two parts must be followed by a colon and the third must not: `1:2` fails at the
    // second part, `1:2:3:4` at the third.
    if ((i < 2) == (colon == std::string_view::npos))
      return Fail(error, "option address: \"" + std::string(value) + "\" is not HA:TGT:LUN");
    if (!ParseNumber("address", rest.substr(0, colon), 0, 255, &parts[i], error)) return false;
    if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  }
  *out = platform::ScsiAddress{parts[0], 0, parts[1], parts[2]};
  return true;
}

// Keys match exactly, case included. A failure may leave `options` partly filled, which is
// harmless because Parse then discards it. A new key also belongs in the list of known ones in the
// last message.
bool ParseOption(std::string_view key, std::string_view value, EmulatedDriveOptions* options, std::string* error) {
  if (key == "vendor") return ParseIdentity(key, value, 8, &options->vendor, error);
  if (key == "product") return ParseIdentity(key, value, 16, &options->product, error);
  if (key == "revision") return ParseIdentity(key, value, 4, &options->revision, error);
  if (key == "address") return ParseAddress(value, &options->address, error);
  if (key == "reads") return ParseFlags(key, value, kReadFlags, &options->reads, error);
  if (key == "pages") return ParseFlags(key, value, kPageFlags, &options->pages, error);
  if (key == "seed") return ParseNumber(key, value, 0, UINT32_MAX, &options->seed, error);
  if (key == "maxspeed") return ParseNumber(key, value, 1, 65535, &options->maxSpeed, error);
  if (key == "page2a-length") return ParseNumber(key, value, 2, 254, &options->page2ALength, error);
  if (key == "refuse-3f") return ParseBool(key, value, &options->refuseAllPages, error);
  if (key == "bounce") return ParseBool(key, value, &options->bounce, error);
  if (key == "locked") return ParseBool(key, value, &options->locked, error);
  if (key == "medium-errors") return ParseFrameRanges(value, &options->mediumErrors, error);
  if (key == "change") return ParseChange(value, &options->change, error);
  if (key == "spinup") return ParseNumber(key, value, 0, 1000, &options->spinUpCommands, error);
  if (key == "max-transfer") return ParseNumber(key, value, 0, UINT32_MAX, &options->maxTransferBytes, error);
  if (key == "speed") {
    const std::string text = Lower(value);
    if (text != "refuse" && text != "accept")
      return Fail(error, "option speed: unknown value \"" + std::string(value) + "\" (known: accept, refuse)");
    options->refuseSpeed = text == "refuse";
    return true;
  }
  if (key == "jitter") {
    if (!ParseNumber(key, value, 0, kMaxJitterBytes, &options->jitterBytes, error)) return false;
    // NextJitterShift divides by 4 to count samples. jitter=8 gives 2 samples, so a read shifts by
    // -8, -4, 0, 4 or 8 bytes; jitter=10 is refused here.
    if (options->jitterBytes % 4 != 0)
      return Fail(error, "option jitter: " + std::string(value) + " is not a whole number of 4-byte samples");
    return true;
  }
  if (key == "log") {
    if (value.empty()) return Fail(error, "option log: needs a file name");
    // The name cannot contain a comma, since Parse has already split the text there. The file is
    // not opened at this point.
    options->log = std::filesystem::path(std::string(value));
    return true;
  }
  return Fail(error,
              "unknown option \"" + std::string(key) +
                  "\" (known: vendor, product, revision, address, reads, jitter, seed, pages, maxspeed, "
                  "page2a-length, log, refuse-3f, bounce, medium-errors, change, spinup, max-transfer, locked, speed)");
}

}  // namespace

// Empty text yields the defaults, and options not named keep theirs. The first bad entry ends
// parsing with nullopt, so a caller never sees half-applied options.
std::optional<EmulatedDriveOptions> EmulatedDriveOptions::Parse(std::string_view text, std::string* error) {
  EmulatedDriveOptions options;
  if (text.empty()) return options;
  std::set<std::string, std::less<>> seen;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    // Only the first `=` separates key from value, so log=a=b names the file `a=b`.
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      Fail(error, "option \"" + std::string(entry) + "\" is not key=value");
      return std::nullopt;
    }
    const std::string_view key = entry.substr(0, equals);
    // Checked before the value is parsed, so a repeated key is refused even with the same value,
    // rather than the later one winning.
    if (!seen.emplace(key).second) {
      Fail(error, "option " + std::string(key) + " is given twice");
      return std::nullopt;
    }
    if (!ParseOption(key, entry.substr(equals + 1), &options, error)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    // After a trailing comma `rest` is empty, and the next pass refuses that empty entry as not
    // key=value.
    rest.remove_prefix(comma + 1);
  }
  return options;
}

}  // namespace quor::emulated
