/*
 * Maps a whole regular file read-only and ties the mapping to a shared object. Map opens, examines
 * and maps in turn, returning null with a message at the first step that fails; the destructor
 * undoes the mapping when the last shared owner lets go.
 */
#include "emulated/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace quor::emulated {
namespace {

void SetError(std::string* error, const std::filesystem::path& path, const char* what, int code) {
  if (error == nullptr) return;
  *error = path.string() + ": " + what;
  if (code != 0) *error += std::string(": ") + std::strerror(code);
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::Map(const std::filesystem::path& path, std::string* error) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    SetError(error, path, "cannot open", errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) {
    SetError(error, path, "cannot examine", errno);
    return nullptr;
  }
  // A directory can be opened read-only too, so the type needs its own test; no errno belongs to
  // this failure, hence code 0.
  if (!S_ISREG(status.st_mode)) {
    SetError(error, path, "not a regular file", 0);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // An empty file has nothing to map; mmap refuses a length of 0.
  if (size == 0) return std::shared_ptr<const MappedFile>(new MappedFile(nullptr, 0));
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
  if (address == MAP_FAILED) {
    SetError(error, path, "cannot map", errno);
    return nullptr;
  }
  // The mapping outlives the descriptor, which closes here.
  return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const std::uint8_t*>(address), size));
}

MappedFile::~MappedFile() {
  // The address is null only for an empty file, which was never mapped.
  if (address_ != nullptr) ::munmap(const_cast<std::uint8_t*>(address_), size_);
}

}  // namespace quor::emulated
