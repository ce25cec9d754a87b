/*
 * Folds ENOTDIR into file-not-found and EROFS into access-denied; an unlisted errno keeps its
 * number, so ENOSPC stays ENOSPC.
 */
#include "platform/error_codes.h"

#include <cerrno>

namespace quor::platform {

std::uint32_t FileErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    default: return static_cast<std::uint32_t>(error);
  }
}

}  // namespace quor::platform
