// The audio read path: Read in its two modes, the overlap read that joins
// consecutive reads exactly where the previous one ended, and the overlap and
// jitter counts.
//
// What is refused before any command is sent (status 1):
// - a frame count below 1 or above 255: the read commands carry the count in
//   one byte, and 255 frames fit the data area;
// - in mode 1, a negative overlap or jitter count, a jitter count above the
//   overlap count or above the frames asked for, and a read that continues the
//   previous one but asks for fewer frames than it moves back plus the jitter
//   frames it must keep for the next read.
// The setters store what they are given; Read decides what it can use.
//
// A read fails (status 1, both outputs zero-filled) when any command it sent
// did not complete GOOD, in both modes: mode 1 after its three attempts. The
// data area of a failed read is never handed out.
#include <algorithm>
#include <cstring>
#include <new>

#include "cdrom/cd_rom.h"
#include "cdrom/data_buffer.h"
#include "cdrom/overlap_match.h"
#include "cdrom/read_methods.h"

namespace quor {
namespace {

constexpr std::uint32_t kFrameBytes = CData_Buffer::kFrameBytes;
constexpr std::int32_t kMaxFramesPerRead = 255;
constexpr int kOverlapAttempts = 3;

// The elements of outDataInfo, in order.
enum DataInfo : std::size_t {
  kInfoDataLength,
  kInfoBufferSize,
  kInfoNumFrames,
  kInfoStartFrame,
  kInfoDataOffset,
  kInfoReadIssued,
  kInfoCount,
};

// An overlap buffer whose first frame is frame 0 counts as empty too.
bool IsEmpty(const CData_Buffer& overlap) {
  return overlap.m_StartFrame == 0 || overlap.m_NumFrames == 0 || overlap.m_DataLength == 0;
}

void Drop(CData_Buffer& overlap) {
  overlap.m_NumFrames = 0;
  overlap.m_StartFrame = 0;
  overlap.m_DataLength = 0;
}

// The new read starts right after the frames the overlap buffer holds, and
// they are the jitter frames this read is compared against (a changed jitter
// count leaves frames of another count behind).
bool Continues(const CData_Buffer& buffer, const CData_Buffer& overlap, std::int32_t jitterFrames) {
  return std::int64_t{overlap.m_StartFrame} == std::int64_t{buffer.m_StartFrame} - jitterFrames &&
         overlap.m_NumFrames == jitterFrames &&
         std::int64_t{overlap.m_DataLength} == std::int64_t{jitterFrames} * kFrameBytes;
}

}  // namespace

void CCD_Rom::DataBufferDeleter::operator()(CData_Buffer* buffer) const noexcept {
  std::default_delete<CData_Buffer>()(buffer);
}

HRESULT CCD_Rom::Read(std::int16_t inReadMode, std::int32_t inNumFramesToRead, std::int32_t inStartFrame,
                      Variant* outDataBuffer, Variant* outDataInfo) {
  if (outDataBuffer == nullptr || outDataInfo == nullptr) return E_POINTER;
  const bool countCarried = inNumFramesToRead >= 1 && inNumFramesToRead <= kMaxFramesPerRead;
  const std::size_t bytes = countCarried ? static_cast<std::size_t>(inNumFramesToRead) * kFrameBytes : 0;

  // Both outputs are in place, zero-filled, before anything is read; a
  // refused or failed read leaves them so.
  try {
    *outDataInfo = Variant::FromArray(SafeArray::CreateVector(VT_UI4, kInfoCount));
    *outDataBuffer = Variant::FromArray(SafeArray::CreateVector(VT_UI1, bytes));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!countCarried) return kStatusFailed;
  if (inReadMode != 0 && inReadMode != 1) return kStatusFailed;

  const std::int32_t overlapFrames = m_NumOverlapFrames;
  const std::int32_t jitterFrames = m_NumJitterFrames;
  if (inReadMode == 1 &&
      (overlapFrames < 0 || jitterFrames < 0 || jitterFrames > overlapFrames || jitterFrames > inNumFramesToRead))
    return kStatusFailed;

  // A change the platform saw since the client last read the table of
  // contents (the drive itself said nothing: the kernel's polling took its
  // unit attention) fails this read: its frames would come from a disc the
  // client has not looked at.
  if (NoticePlatformMediumChange()) return kStatusFailed;

  std::unique_ptr<CData_Buffer> buffer = CData_Buffer::Create(inNumFramesToRead);
  if (!buffer) return E_OUTOFMEMORY;
  buffer->m_StartFrame = inStartFrame;

  // A disc changed while this read ran (noticed by the recovery of any of its
  // commands) fails it: its frames would not all come from the disc the
  // client asked about.
  const std::uint32_t generation = m_MediumGeneration;
  std::int32_t status = kReadFailed;
  if (inReadMode == 0) {
    status = ReadFrames(*buffer);
  } else {
    if (!PrepareOverlapBuffer()) return E_OUTOFMEMORY;
    for (int attempt = 0; attempt < kOverlapAttempts && status != kReadDone && generation == m_MediumGeneration;
         ++attempt) {
      // Every attempt starts from the range the client asked for, so that a
      // retry looks for the overlap again instead of reading the moved-back
      // range as if it were new.
      buffer->m_StartFrame = inStartFrame;
      buffer->m_NumFrames = inNumFramesToRead;
      status = ReadWithOverlap(*buffer, *m_OverlapBuffer);
    }
  }
  // A read that is not done hands out nothing: the outputs stay zero-filled.
  if (status != kReadDone || generation != m_MediumGeneration) return kStatusFailed;

  SafeArray& info = outDataInfo->Array();
  info.PutNumber(kInfoDataLength, buffer->m_DataLength);
  info.PutNumber(kInfoBufferSize, buffer->m_BufferSize);
  info.PutNumber(kInfoNumFrames, static_cast<std::uint32_t>(buffer->m_NumFrames));
  info.PutNumber(kInfoStartFrame, static_cast<std::uint32_t>(buffer->m_StartFrame));
  info.PutNumber(kInfoDataOffset, buffer->m_DataOffset);
  info.PutNumber(kInfoReadIssued, buffer->m_ReadIssued);
  // The whole requested span from the start of the data area; the client
  // takes the valid bytes by offset and length.
  std::memcpy(outDataBuffer->Array().Bytes().data(), buffer->m_Data, buffer->m_BufferSize);
  return S_OK;
}

bool CCD_Rom::PrepareOverlapBuffer() {
  const auto size = static_cast<std::uint32_t>(m_NumOverlapFrames) * kFrameBytes;
  if (m_OverlapBuffer && m_OverlapBuffer->m_BufferSize == size) return true;
  m_OverlapBuffer.reset(CData_Buffer::Create(m_NumOverlapFrames).release());
  return m_OverlapBuffer != nullptr;
}

std::int32_t CCD_Rom::ReadWithOverlap(CData_Buffer& buffer, CData_Buffer& overlap) {
  if (!m_IsInitialized) return kReadFailed;
  const std::int32_t overlapFrames = m_NumOverlapFrames;
  const std::int32_t jitterFrames = m_NumJitterFrames;
  if (overlapFrames < 0 || jitterFrames < 0 || jitterFrames > buffer.m_NumFrames) return kReadFailed;

  const bool usable = overlap.m_BufferSize / kFrameBytes >= static_cast<std::uint32_t>(overlapFrames);
  if (usable) {
    if (!IsEmpty(overlap) && Continues(buffer, overlap, jitterFrames)) {
      // Back by the overlap count, but not before the disc's first frame; the
      // match then looks for the overlap where this read puts it.
      const std::int32_t back = std::min(overlapFrames, buffer.m_StartFrame);
      // The read must hold the moved-back frames and still leave the jitter
      // frames for the next read.
      if (std::int64_t{buffer.m_NumFrames} < std::int64_t{back} + jitterFrames) return kReadFailed;
      buffer.m_StartFrame -= back;
    } else {
      // Also a buffer that counts as empty only by its first frame being
      // frame 0: left holding bytes, the match would look for that frame in
      // every later read and never find it.
      Drop(overlap);
    }
  }

  const std::int32_t status = ReadFrames(buffer);
  if (status != kReadDone || !usable) return status;
  if (MatchOverlap(buffer, overlap, jitterFrames) == OverlapMatch::NotFound) return kReadFailed;
  // A match that landed late can leave fewer whole frames than the next read
  // needs to find; keeping them would label older bytes as the newest frames.
  if (buffer.m_NumFrames < jitterFrames) return kReadFailed;

  // Keep the last jitter frames of the valid data for the next read.
  const std::size_t kept = static_cast<std::size_t>(jitterFrames) * kFrameBytes;
  const std::size_t from =
      buffer.m_DataOffset + static_cast<std::size_t>(buffer.m_NumFrames - jitterFrames) * kFrameBytes;
  std::memcpy(overlap.m_Data, buffer.m_Data + from, kept);
  overlap.m_NumFrames = jitterFrames;
  // In 32-bit wrapping arithmetic: a client may ask for frames up to the top of
  // the signed range, and the commands send only the address's low 24 bits.
  overlap.m_StartFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer.m_StartFrame) +
                                                   static_cast<std::uint32_t>(buffer.m_NumFrames - jitterFrames));
  overlap.m_DataLength = static_cast<std::uint32_t>(kept);
  overlap.m_DataOffset = 0;
  return status;
}

HRESULT CCD_Rom::GetNumOverlapFramesFromCDRom(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_NumOverlapFrames;
  return S_OK;
}

HRESULT CCD_Rom::GetNumJitterFramesFromCDRom(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_NumJitterFrames;
  return S_OK;
}

HRESULT CCD_Rom::SetNumOverlapFramesFromCDRom(std::int32_t inNumOverlapFrames) {
  m_NumOverlapFrames = inNumOverlapFrames;
  return S_OK;
}

HRESULT CCD_Rom::SetNumJitterFramesFromCDRom(std::int32_t inNumJitterFrames) {
  m_NumJitterFrames = inNumJitterFrames;
  return S_OK;
}

}  // namespace quor
