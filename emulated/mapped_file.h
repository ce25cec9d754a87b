#pragma once
// A file mapped read-only into memory, unmapped when its owner goes away. Disc
// images are mapped rather than read, so that an 800 MB BIN costs no more
// memory than the frames a rip touches.
//
// The file must not shrink while it is mapped: pages past a new end of file
// can no longer be read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace quor::emulated {

class MappedFile {
 public:
  // Null with `error` set when the file cannot be opened or mapped, or is not
  // a regular file.
  static std::shared_ptr<const MappedFile> Map(const std::filesystem::path& path, std::string* error);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> Bytes() const { return {address_, size_}; }

 private:
  MappedFile(const std::uint8_t* address, std::size_t size) : address_(address), size_(size) {}

  const std::uint8_t* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quor::emulated
