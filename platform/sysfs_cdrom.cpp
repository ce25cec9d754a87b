/*
 * Recognises CD-ROM drives by two independent routes through sysfs. ListCdRomDevices goes by the
 * srN names and reads no device type, while IsCdRomDevice ignores the name and follows a node's
 * device number to its SCSI type. Files or directories that cannot be read shorten the list or
 * give false; the caller gets no error code.
 */
#include "platform/sysfs_cdrom.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quor::platform {
namespace {

constexpr int kTypeWorm = 4;
constexpr int kTypeRom = 5;

// The number N of a name srN; nullopt for any other name.
std::optional<unsigned> CdRomNumber(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "sr") return std::nullopt;
  const std::string_view digits = name.substr(2);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Only digits get this far, so this rejects numbers too large for unsigned, such as
  // sr99999999999.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::optional<int> ReadNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  int value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> ListCdRomDevices(const std::filesystem::path& sysfsRoot) {
  std::vector<std::pair<unsigned, std::string>> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(sysfsRoot / "class" / "block", error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (const auto number = CdRomNumber(name)) found.emplace_back(*number, std::move(name));
  }
  // Pairs compare by number first, so (2, sr2) precedes (10, sr10); sorting the bare names would
  // reverse them.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& entry : found) names.push_back(std::move(entry.second));
  return names;
}

bool IsCdRomDevice(const std::filesystem::path& devicePath, const std::filesystem::path& sysfsRoot) {
  struct stat info {};
  // stat follows symbolic links, so a link to a drive's node is judged by its target.
  if (::stat(devicePath.c_str(), &info) != 0) return false;
  const char* kind = S_ISBLK(info.st_mode) ? "block" : S_ISCHR(info.st_mode) ? "char" : nullptr;
  if (!kind) return false;
  const std::string id = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  const auto type = ReadNumber(sysfsRoot / "dev" / kind / id / "device" / "type");
  // An empty optional equals neither constant, so an unreadable type gives false.
  return type == kTypeRom || type == kTypeWorm;
}

}  // namespace quor::platform
