/*
 * Reads a disc image through one descriptor held open and refuses bytes once the file has changed.
 * Open checks the path and hands the descriptor with its fstat result to the constructor, which
 * records size and times as the reference; Read compares the file with that reference after its
 * pread loop. Contents goes another way: it fills an in-memory copy once and makes no such
 * comparison. ReadSmallFile shares just the opening step.
 */
#include "emulated/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quor::emulated {
namespace {

// Returns false in every case, so a caller can report and leave in one statement; code 0 leaves
// out the system's error text.
bool Fail(std::string* error, const std::filesystem::path& path, const char* what, int code) {
  if (error != nullptr) {
    *error = path.string() + ": " + what;
    if (code != 0) *error += std::string(": ") + std::strerror(code);
  }
  return false;
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Opened without blocking (a FIFO would wait for a writer for good), then
// checked to be a regular file.
bool OpenRegular(const std::filesystem::path& path, platform::UniqueFd* fd, struct stat* status, std::string* error) {
  fd->Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!*fd) return Fail(error, path, "cannot open", errno);
  // Examining the descriptor rather than the path means the file checked is the one later read,
  // even if the path is renamed in between.
  if (::fstat(fd->Get(), status) != 0) return Fail(error, path, "cannot examine", errno);
  if (!S_ISREG(status->st_mode)) return Fail(error, path, "is not a regular file", 0);
  return true;
}

// Fills `out` from `offset`; false when the file ends first or a read fails.
bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread carries its own offset and leaves the file position alone, so readers sharing the
    // descriptor do not disturb each other.
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::shared_ptr<const ImageFile> ImageFile::Open(const std::filesystem::path& path, std::string* error) {
  platform::UniqueFd fd;
  struct stat status {};
  if (!OpenRegular(path, &fd, &status, error)) return nullptr;
  return std::shared_ptr<const ImageFile>(new ImageFile(std::move(fd), status));
}

ImageFile::ImageFile(platform::UniqueFd fd, const struct stat& status)
    : fd_(std::move(fd)),
      size_(static_cast<std::uint64_t>(status.st_size)),
      modified_(status.st_mtim),
      changed_(status.st_ctim) {}

bool ImageFile::Unchanged() const {
  struct stat status {};
  if (::fstat(fd_.Get(), &status) != 0) return false;
  return static_cast<std::uint64_t>(status.st_size) == size_ && Same(status.st_mtim, modified_) &&
         Same(status.st_ctim, changed_);
}

bool ImageFile::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Testing the offset first keeps the subtraction from wrapping. With a size of 4704, 2352 bytes
  // at offset 2352 pass, while at offset 2353 only 2351 remain and the read is refused.
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (!ReadFully(fd_.Get(), offset, out)) return false;
  // Checked after the read: a write or truncate sets the file's times before
  // its bytes change, so bytes read before this check that came from a
  // changed file are caught here.
  return Unchanged();
}

std::span<const std::uint8_t> ImageFile::Contents() const {
  // Callers arriving together wait here for one copy; the span returned points into copy_ and is
  // valid only while this object lives.
  std::call_once(copied_, [this] {
    copy_.assign(static_cast<std::size_t>(size_), 0);
    std::size_t done = 0;
    while (done < copy_.size()) {
      const ssize_t got = ::pread(fd_.Get(), copy_.data() + done, copy_.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
  });
  return copy_;
}

bool ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* text, std::string* error) {
  platform::UniqueFd fd;
  struct stat status {};
  if (!OpenRegular(path, &fd, &status, error)) return false;
  // Checked before the allocation below, so the file's size cannot demand more than maxBytes of
  // memory.
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) return Fail(error, path, "too large", 0);
  text->assign(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < text->size()) {
    const ssize_t got = ::read(fd.Get(), text->data() + done, text->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(error, path, "cannot read", errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // A file that shrank after fstat still succeeds: 500 bytes expected and 480 read leave a text of
  // 480, without trailing zeros.
  text->resize(done);
  return true;
}

}  // namespace quor::emulated
