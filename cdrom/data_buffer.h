#pragma once
// One read's frames and their bookkeeping. The data area is part of the object
// itself (1 MiB, room for 445 whole frames), so a buffer is always made on the
// free store and destroyed through its virtual destructor.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quor {

class CData_Buffer {
 public:
  static constexpr std::uint32_t kFrameBytes = 2352;
  static constexpr std::size_t kDataAreaBytes = 1048576;
  static constexpr std::int32_t kDataAreaFrames = 445;  // 446 frames would need 1,048,992 bytes

  // A buffer for `numFrames` frames; null when memory runs out.
  static std::unique_ptr<CData_Buffer> Create(std::int32_t numFrames);

  explicit CData_Buffer(std::int32_t numFrames);
  virtual ~CData_Buffer();
  CData_Buffer(const CData_Buffer&) = delete;
  CData_Buffer& operator=(const CData_Buffer&) = delete;

  std::span<std::uint8_t, kDataAreaBytes> DataArea() { return std::span<std::uint8_t, kDataAreaBytes>(m_Data); }
  std::span<const std::uint8_t, kDataAreaBytes> DataArea() const {
    return std::span<const std::uint8_t, kDataAreaBytes>(m_Data);
  }

  std::int32_t m_StartFrame = 0;   // frame address of the first valid frame
  std::int32_t m_NumFrames;        // requested frames; after an overlap match, the whole valid frames
  std::uint32_t m_BufferSize;      // requested frames × 2352; never changes
  std::uint32_t m_DataLength = 0;  // valid bytes, counted from m_DataOffset
  std::uint32_t m_ReadIssued = 0;  // 1 once a read command was sent for this buffer
  std::uint32_t m_DataOffset = 0;  // where in m_Data the valid bytes begin
  // Page-aligned, so that a command of a multiple of 32 frames into it needs
  // no bounce buffer in the kernel (read_commands.cpp).
  alignas(4096) std::uint8_t m_Data[kDataAreaBytes] = {};
};

static_assert(CData_Buffer::kDataAreaFrames * CData_Buffer::kFrameBytes <= CData_Buffer::kDataAreaBytes);
static_assert((CData_Buffer::kDataAreaFrames + 1) * CData_Buffer::kFrameBytes > CData_Buffer::kDataAreaBytes);

}  // namespace quor
