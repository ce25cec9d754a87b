#pragma once
// Files that the installation writes (unit, activation and policy files):
// each written whole or not at all, through a temporary file beside it that
// is renamed over it.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace quor::platform {

// The directory part of `path`: "." when it has none, "/" for a file in the root.
std::string DirectoryOf(const std::string& path);

// Creates `directory` and the missing ones above it with `mode`. Returns 0
// or the errno of the failure (ENOTDIR where a file stands in the way).
int MakeDirectories(const std::string& directory, mode_t mode);

// Creates the missing directories above `path` (mode 0755) and writes
// `contents` with `mode`. Returns 0 or the errno of the failure.
int WriteFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

// 0 when the file is gone (or was never there), else the errno.
int RemoveFile(const std::string& path);

bool FileExists(const std::string& path);

// `path` with `root` put in front ("" leaves it as it is).
std::string UnderRoot(std::string_view root, std::string_view path);

}  // namespace quor::platform
