/*
 * Makes frame buffers and fixes each one's byte size at construction.
 */
#include "cdrom/data_buffer.h"

#include <new>

namespace quor {

// For example, 10 frames give 23,520 bytes.
CData_Buffer::CData_Buffer(std::int32_t numFrames)
    : m_NumFrames(numFrames), m_BufferSize(static_cast<std::uint32_t>(numFrames) * kFrameBytes) {}

CData_Buffer::~CData_Buffer() = default;

// Plain new would throw here instead of yielding null.
std::unique_ptr<CData_Buffer> CData_Buffer::Create(std::int32_t numFrames) {
  return std::unique_ptr<CData_Buffer>(new (std::nothrow) CData_Buffer(numFrames));
}

}  // namespace quor
