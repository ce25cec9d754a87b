#pragma once
// The Windows-style error codes the platform layer hands back, one list for
// the pass-through, the registry store and the rest; 0 is success.
#include <cstdint>

namespace quor::platform {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;     // also the kernel's EPERM from SG_IO
inline constexpr std::uint32_t kErrorInvalidHandle = 6;    // the device went away
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorInvalidData = 13;     // a value the store's text form cannot hold
inline constexpr std::uint32_t kErrorNotReady = 21;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorBadDatabase = 1009;   // the store's file is not in the text form
inline constexpr std::uint32_t kErrorMediaChanged = 1110;  // unit attention, ASC 28h
inline constexpr std::uint32_t kErrorIoDevice = 1117;

// The code for a failed file operation's errno: missing paths and access
// problems get their platform codes, anything else travels as the errno.
std::uint32_t FileErrorFromErrno(int error);

// An error code carried as a 32-bit status, as HRESULT_FROM_WIN32 does: 0
// stays 0, anything else becomes a negative status of facility 7.
constexpr std::int32_t StatusFromError(std::uint32_t code) {
  return code == 0 ? 0 : static_cast<std::int32_t>((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace quor::platform
