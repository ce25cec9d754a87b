#pragma once
// The direct socket's file: a listening Unix socket that only the callers the
// run mode allows can reach.
//
//   local server  the socket is mode 0600, in a folder only its owner can
//                 enter (created 0700 when missing)
//   service       the socket is mode 0660 with group cdrom (0600 when the
//                 system has no such group), in a folder owned by root that
//                 nobody else can write (created 0750 with group cdrom)
//
// A socket file left by a server that has gone is replaced; one that a live
// server still answers on is not, and neither is any other kind of file.
#include <sys/types.h>

#include <string>

#include "dbus/dbus_settings.h"
#include "platform/unique_fd.h"

namespace quor::dbus {

class DirectSocketFile {
 public:
  DirectSocketFile() = default;
  DirectSocketFile(const DirectSocketFile&) = delete;
  DirectSocketFile& operator=(const DirectSocketFile&) = delete;
  DirectSocketFile(DirectSocketFile&& other) noexcept;
  DirectSocketFile& operator=(DirectSocketFile&& other) noexcept;
  // Removes the file, when it is still the one this object made.
  ~DirectSocketFile();

  // Listens at `path`. On failure the result is not Valid() and `error`
  // says why.
  static DirectSocketFile Listen(const std::string& path, ServerMode mode, std::string* error);

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  void Remove();

  platform::UniqueFd fd_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace quor::dbus
