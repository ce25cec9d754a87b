#pragma once
// The BIN of a disc image, kept open and read with pread. Images run to 800 MB
// and are not read into memory; and they are not mapped either: a BIN that
// shrinks under a mapping turns the next read of a page past its new end into
// SIGBUS, while pread only comes back short.
//
// The file is what was loaded: a read that comes back short, or that finds
// the file written or truncated since it was opened (its size, modification or
// change time differ), fails. The drive then reports a read error rather than
// serving another disc's bytes under the table of contents of this one. The
// times are the file system's, as fine as its clock: a rewrite of the same
// length within one tick of that clock after the file was last written can
// pass unseen. The change time also moves when the file is renamed over or
// its mode changes; both end the disc's reads too, as a change does.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace quor::emulated {

class ImageFile {
 public:
  // Null with `error` set when the file cannot be opened or is not a regular
  // file. The open does not block: a FIFO in place of the file is refused,
  // never waited on.
  static std::shared_ptr<const ImageFile> Open(const std::filesystem::path& path, std::string* error);

  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // `out.size()` bytes from byte `offset`, which must lie inside Size(). False
  // when they cannot be read as they were when the file was opened.
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The whole file as a copy in memory, read once on first use (zeros where it
  // no longer reads): for tests and tools that compare against the image, not
  // for serving it.
  std::span<const std::uint8_t> Contents() const;

 private:
  ImageFile(platform::UniqueFd fd, const struct stat& status);
  bool Unchanged() const;

  platform::UniqueFd fd_;
  std::uint64_t size_ = 0;
  timespec modified_{};
  timespec changed_{};
  mutable std::once_flag copied_;
  mutable std::vector<std::uint8_t> copy_;
};

// The text of a small regular file (a cue sheet), opened without blocking.
// False with `error` set when it cannot be read, is not a regular file or is
// larger than `maxBytes`.
bool ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* text, std::string* error);

}  // namespace quor::emulated
