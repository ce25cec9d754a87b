/*
 * Maps drive letters to device nodes or emulated images and opens them by index, A being 0. A map
 * is filled from the setting's text, from the kernel's device list or through Add, and each way
 * ends in Put, which lets the first entry for a letter stand. FromSetting chooses between text and
 * discovery and reports which it used. Lookups take a copy of the entry under the lock, so devices
 * are examined and opened without holding it.
 */
#include "drives/drive_map.h"

#include <utility>

#include "drives/open_failure.h"
#include "platform/settings.h"
#include "platform/sgio_device.h"

namespace quor::drives {
namespace {

constexpr std::string_view kImagePrefix = "image:";
constexpr std::string_view kBlanks = " \t\r\n";

// The result is a view into the caller's text and lives no longer than that. Text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

char LetterOf(int index) { return static_cast<char>('A' + index); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// Both cases share an index, so 'd' and 'D' give 3; anything else gives -1, which callers must
// test before using it as an index.
int DriveIndexFromLetter(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return -1;
}

// A setting that yields no drive does not count here, as only discovery has looked for devices.
bool DriveMapLoad::NoDeviceFound() const {
  return source == DriveMapSource::Discovery && (!map || map->Empty());
}

std::string DriveMapLoad::Description() const {
  const std::string drives = map ? map->ToString() : std::string();
  if (source == DriveMapSource::Variable) {
    // The error is tested first because a refused setting also leaves an empty map, which would
    // otherwise be reported as "none".
    if (!error.empty()) return std::string(kDrivesVariable) + " refused: " + error;
    return std::string("drives from ") + kDrivesVariable + ": " + (drives.empty() ? "none" : drives);
  }
  if (drives.empty()) return "no CD-ROM device found";
  return "CD-ROM devices the kernel lists: " + drives;
}

DriveMap::DriveMap(std::filesystem::path sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

// All or nothing: the first bad entry drops the whole map and returns null. "D=/dev/sr0;
// e=image:/cd/a.cue" maps index 3 to a device node and index 4 to an emulated drive.
std::shared_ptr<DriveMap> DriveMap::FromString(std::string_view text, std::string* error,
                                               std::filesystem::path sysfsRoot) {
  auto map = std::make_shared<DriveMap>(std::move(sysfsRoot));
  const auto fail = [error](std::string_view entry, const std::string& why) -> std::shared_ptr<DriveMap> {
    if (error) *error = "drive map entry " + Quoted(entry) + ": " + why;
    return nullptr;
  };

  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view entry = Trim(text.substr(0, end));
    // The text is shortened before the entry is looked at, so skipping an empty one still moves
    // on. Without the npos case, end + 1 would wrap to 0 and the last entry would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Doubled or trailing semicolons are harmless.
    if (entry.empty()) continue;

    // The first equals sign divides the entry; later ones stay in the source, as part of a path or
    // an option.
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) return fail(entry, "expected LETTER=SOURCE");
    const std::string_view letter = Trim(entry.substr(0, equals));
    const std::string_view source = Trim(entry.substr(equals + 1));
    const int index = letter.size() == 1 ? DriveIndexFromLetter(letter[0]) : -1;
    if (index < 0) return fail(entry, Quoted(letter) + " is not a drive letter A to Z");
    // Put's result is not looked at below, so a repeated letter has to be caught here. The map is
    // still local, so no other thread can take the letter in between.
    if (map->Get(index).mapped) return fail(entry, std::string("drive ") + LetterOf(index) + ": is mapped twice");
    if (source.empty()) return fail(entry, "no device or image given");

    Entry mapped;
    mapped.mapped = true;
    mapped.source = std::string(source);
    if (source.substr(0, kImagePrefix.size()) == kImagePrefix) {
      const std::string_view rest = source.substr(kImagePrefix.size());
      // The first comma ends the cue sheet's path, so that path cannot contain one; all that
      // follows goes to the option parser.
      const auto comma = rest.find(',');
      const std::string_view cue = Trim(rest.substr(0, comma));
      if (cue.empty()) return fail(entry, "the image names no cue sheet");
      emulated::EmulatedDriveOptions options;
      if (comma != std::string_view::npos) {
        std::string why;
        auto parsed = emulated::EmulatedDriveOptions::Parse(rest.substr(comma + 1), &why);
        if (!parsed) return fail(entry, why.empty() ? "bad option" : why);
        options = std::move(*parsed);
      }
      std::string why;
      // The image is loaded while the map is built, so a bad cue sheet refuses the setting instead
      // of failing at the first open.
      mapped.drive = emulated::EmulatedDrive::FromCueSheet(std::filesystem::path(cue), std::move(options), &why);
      if (!mapped.drive) {
        // The entry in the message already names the image.
        return fail(entry, why.empty() ? "cannot use the image" : "cannot use the image: " + why);
      }
    } else {
      // front() needs a non-empty source, which the check above ensures. Whether the node is a
      // CD-ROM device is not asked here but in IsCdRom.
      if (source.front() != '/') {
        return fail(entry, Quoted(source) + " is neither an absolute device path nor image:PATH");
      }
      mapped.device = std::filesystem::path(source);
    }
    map->Put(index, std::move(mapped));
  }
  return map;
}

std::shared_ptr<DriveMap> DriveMap::Discover(std::filesystem::path sysfsRoot) {
  const auto names = platform::ListCdRomDevices(sysfsRoot);
  auto map = std::make_shared<DriveMap>(std::move(sysfsRoot));
  int index = kFirstDiscoveredDrive;
  for (const auto& name : names) {
    // Devices take successive letters in the order listed; those beyond the last letter are left
    // out.
    if (index >= kDriveCount) break;
    Entry entry;
    entry.mapped = true;
    entry.device = std::filesystem::path("/dev") / name;
    entry.listedByKernel = true;
    entry.source = entry.device.string();
    map->Put(index++, std::move(entry));
  }
  return map;
}

DriveMapLoad DriveMap::FromSetting(const std::optional<std::string>& drives, std::filesystem::path sysfsRoot) {
  DriveMapLoad load;
  // An unset setting means discovery, but one that is set and holds no entry gives an empty map
  // without looking for devices.
  if (!drives) {
    load.source = DriveMapSource::Discovery;
    load.map = Discover(std::move(sysfsRoot));
    return load;
  }
  load.source = DriveMapSource::Variable;
  // The root is copied here because the fallback below needs it again. That fallback keeps the map
  // non-null even when the setting is refused.
  load.map = FromString(*drives, &load.error, sysfsRoot);
  if (!load.map) load.map = std::make_shared<DriveMap>(std::move(sysfsRoot));
  return load;
}

DriveMapLoad DriveMap::FromEnvironment(std::filesystem::path sysfsRoot) {
  return FromSetting(platform::Settings::FromEnvironment().drives, std::move(sysfsRoot));
}

// False means a bad letter, a null drive or a letter already taken; an existing mapping is never
// replaced.
bool DriveMap::Add(char letter, std::shared_ptr<emulated::EmulatedDrive> drive) {
  const int index = DriveIndexFromLetter(letter);
  if (index < 0 || !drive) return false;
  Entry entry;
  entry.mapped = true;
  entry.drive = std::move(drive);
  entry.source = "(emulated drive)";
  return Put(index, std::move(entry));
}

bool DriveMap::Add(char letter, std::filesystem::path devicePath) {
  const int index = DriveIndexFromLetter(letter);
  if (index < 0 || devicePath.empty()) return false;
  Entry entry;
  entry.mapped = true;
  // The text has to be taken before the path is moved from.
  entry.source = devicePath.string();
  entry.device = std::move(devicePath);
  return Put(index, std::move(entry));
}

// Null also for an unmapped letter and for one that stands for a device node.
std::shared_ptr<emulated::EmulatedDrive> DriveMap::Drive(char letter) const {
  const int index = DriveIndexFromLetter(letter);
  return index < 0 ? nullptr : Get(index).drive;
}

std::filesystem::path DriveMap::DevicePath(char letter) const {
  const int index = DriveIndexFromLetter(letter);
  return index < 0 ? std::filesystem::path() : Get(index).device;
}

std::vector<char> DriveMap::Letters() const {
  std::lock_guard lock(mutex_);
  std::vector<char> letters;
  for (int index = 0; index < kDriveCount; ++index) {
    if (entries_[static_cast<std::size_t>(index)].mapped) letters.push_back(LetterOf(index));
  }
  return letters;
}

bool DriveMap::Empty() const { return Letters().empty(); }

// Gives the form FromString reads, such as "D=/dev/sr0;E=image:/cd/a.cue". A drive put in by the
// emulated Add shows a placeholder that FromString would refuse.
std::string DriveMap::ToString() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (int index = 0; index < kDriveCount; ++index) {
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (!entry.mapped) continue;
    if (!text.empty()) text += ';';
    text += LetterOf(index);
    text += '=';
    text += entry.source;
  }
  return text;
}

bool DriveMap::IsCdRom(int driveIndex) {
  // Get does not check its index, so this test guards the array for Open as well.
  if (driveIndex < 0 || driveIndex >= kDriveCount) return false;
  const Entry entry = Get(driveIndex);
  if (!entry.mapped) return false;
  // Emulated and discovered drives are accepted as they are; a path that was configured or added
  // is checked against sysfs on each call.
  if (entry.drive || entry.listedByKernel) return true;
  return platform::IsCdRomDevice(entry.device, sysfsRoot_);
}

std::unique_ptr<platform::ScsiDevice> DriveMap::Open(int driveIndex, bool readWrite) {
  if (!IsCdRom(driveIndex)) return nullptr;
  // This second lookup finds the entry just checked, since Put does not overwrite a mapped slot.
  // The copy also shares ownership of an emulated drive while it is opened.
  const Entry entry = Get(driveIndex);
  if (entry.drive) return entry.drive->Open(readWrite);
  return OpenDeviceNode(LetterOf(driveIndex), entry.device, readWrite);  // keeps why an open failed
}

bool DriveMap::Put(int index, Entry entry) {
  std::lock_guard lock(mutex_);
  Entry& slot = entries_[static_cast<std::size_t>(index)];
  // Test and store happen under one lock, so of two threads adding the same letter exactly one
  // succeeds.
  if (slot.mapped) return false;
  slot = std::move(entry);
  return true;
}

// Returns a copy because a reference would be used after the lock is released. The index must
// already be in range.
DriveMap::Entry DriveMap::Get(int index) const {
  std::lock_guard lock(mutex_);
  return entries_[static_cast<std::size_t>(index)];
}

}  // namespace quor::drives
