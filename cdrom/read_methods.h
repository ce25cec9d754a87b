#pragma once
// The drive object's read commands, read methods and mode selects as data.
// A read method is a command family plus a one-time preparation of the drive;
// detection tries the methods in kDetectionOrder and keeps the first whose
// trial reads deliver data.
#include <array>
#include <cstdint>

#include "automation/status.h"

namespace quor {

// Read status inside the drive object.
inline constexpr std::int32_t kReadDone = kStatusDone;
inline constexpr std::int32_t kReadFailed = kStatusNotInitialized;

// Command families (m_ReadCommandType); 0 = none chosen yet.
inline constexpr std::int32_t kNoReadCommand = 0;
inline constexpr std::int32_t kReadCdCommand = 1;     // READ CD (BEh)
inline constexpr std::int32_t kRead10Command = 2;     // READ(10) (28h)
inline constexpr std::int32_t kVendorD8Command = 3;   // vendor read D8h
inline constexpr std::int32_t kVendorD4Command = 4;   // vendor read D4h

// How one family's CDB is laid out. Every read sends the start frame's bits
// 16-23, 8-15 and 0-7 in bytes 3 to 5 (the top byte is not sent) and the low
// 8 bits of the frame count in `countByte`, so one command reads at most 255
// frames.
struct ReadCommandRow {
  std::int32_t type;
  std::uint8_t opcode;
  std::uint8_t cdbLength;
  std::uint8_t countByte;
  bool lunInByte1;            // READ(10): the logical unit in bits 5-7 of byte 1
  bool flagsInByte9;          // READ CD: byte 9 says what each frame carries
  bool transferIsFrameBytes;  // D8h asks for frames × 2352 bytes; the others for the buffer size
  bool clearsDataArea;        // READ CD clears what an earlier read left before sending
};

inline constexpr std::array<ReadCommandRow, 4> kReadCommands = {{
    // type               opcode cdb count  lun    flags  frames clear
    {kReadCdCommand, 0xBE, 12, 8, false, true, false, true},      // BE 00 00 s2 s1 s0 00 00 n F 00 00
    {kRead10Command, 0x28, 10, 8, true, false, false, false},     // 28 L 00 s2 s1 s0 00 00 n 00
    {kVendorD8Command, 0xD8, 12, 9, false, false, true, false},   // D8 00 00 s2 s1 s0 00 00 00 n 00 00
    {kVendorD4Command, 0xD4, 10, 8, false, false, false, false},  // D4 00 00 s2 s1 s0 00 00 n 00
}};

// MODE SELECT(6) parameter lists: a 4-byte header, an 8-byte block
// descriptor and, for B1 and B2, a mode page. A, B1 and B2 set the block
// length to 2352 (0930h) with density code 0, as READ(10) needs to return raw
// audio frames; D puts back the data-disc setting, density code 53h and block
// length 2048 (0800h).
enum class ModeSelectName : std::uint8_t { A, B1, B2, C, D };

struct ModeSelectRow {
  ModeSelectName name;
  std::array<std::uint8_t, 6> cdb;
  std::uint8_t direction;        // DataIn of the request
  std::uint32_t transferLength;  // bytes of `parameters` sent
  std::array<std::uint8_t, 20> parameters;
};

inline constexpr std::array<ModeSelectRow, 5> kModeSelects = {{
    {ModeSelectName::A,
     {0x15, 0x00, 0x00, 0x00, 0x0C, 0x00},
     0,  // to the device
     12,
     {0x00, 0x00, 0x00, 0x08, /**/ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30}},
    // Vendor page 23h with the block descriptor.
    {ModeSelectName::B1,
     {0x15, 0x10, 0x00, 0x00, 0x14, 0x00},
     2,  // unspecified
     20,
     {0x00, 0x00, 0x00, 0x08, /**/ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30, /**/ 0x23, 0x06, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x80}},
    // Read error recovery page 01h: recovery flags 20h, read retry count 7.
    {ModeSelectName::B2,
     {0x15, 0x10, 0x00, 0x00, 0x14, 0x00},
     2,
     20,
     {0x00, 0x00, 0x00, 0x08, /**/ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30, /**/ 0x01, 0x06, 0x20, 0x07,
      0x00, 0x00, 0x00, 0x00}},
    // The header gives block descriptor length 0, so the 2352 lies past the
    // 8 bytes the CDB announces, while the request carries all 12.
    {ModeSelectName::C,
     {0x15, 0x10, 0x00, 0x00, 0x08, 0x00},
     2,
     12,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30}},
    {ModeSelectName::D,
     {0x15, 0x00, 0x00, 0x00, 0x0C, 0x00},
     2,
     12,
     {0x00, 0x00, 0x00, 0x08, /**/ 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
}};

constexpr const ModeSelectRow& FindModeSelect(ModeSelectName name) {
  return kModeSelects[static_cast<std::size_t>(name)];
}

// One step of a method's one-time preparation.
struct PreparationStep {
  enum class Kind : std::uint8_t { None, PauseAudio, ModeSelect };
  Kind kind = Kind::None;
  ModeSelectName modeSelect = ModeSelectName::A;
};

inline constexpr PreparationStep kPause{PreparationStep::Kind::PauseAudio, ModeSelectName::A};
constexpr PreparationStep Select(ModeSelectName name) { return {PreparationStep::Kind::ModeSelect, name}; }

struct ReadMethodRow {
  std::int32_t method;
  std::int32_t commandType;
  std::array<PreparationStep, 2> preparation;  // in order; Kind::None ends it
  std::uint8_t readCdFlags;                    // READ CD byte 9
  bool restoresBlockLength;                    // mode select D at teardown
};

// READ CD byte 9: F0h asks for sync, all headers and user data, 10h for user
// data only. Method 3 uses mode select A as method 4 does but is not restored
// at teardown.
inline constexpr std::array<ReadMethodRow, 8> kReadMethods = {{
    {1, kReadCdCommand, {}, 0x10, false},
    {2, kReadCdCommand, {}, 0xF0, false},
    {3, kRead10Command, {Select(ModeSelectName::A)}, 0xF0, false},
    {4, kRead10Command, {Select(ModeSelectName::A)}, 0xF0, true},
    {5, kVendorD8Command, {kPause}, 0xF0, false},
    {6, kVendorD4Command, {kPause}, 0xF0, false},
    {7, kVendorD4Command, {kPause, Select(ModeSelectName::C)}, 0xF0, false},
    {8, kRead10Command, {Select(ModeSelectName::B1), Select(ModeSelectName::B2)}, 0xF0, true},
}};

// READ CD byte 9 when no method row applies.
inline constexpr std::uint8_t kDefaultReadCdFlags = 0xF0;

// Method 3 is never tried: it prepares the drive as method 4 does, and only
// method 4 has its block length put back at teardown.
inline constexpr std::array<std::int32_t, 7> kDetectionOrder = {2, 1, 8, 4, 5, 6, 7};
inline constexpr int kTrialsPerMethod = 3;

// Trial reads: the data area is filled with AAh first, and 8 words of it in a
// row (32 bytes) in the delivered data mean the drive did not write there.
inline constexpr std::uint8_t kFillByte = 0xAA;
inline constexpr std::uint32_t kFillWord = 0xAAAAAAAAu;
inline constexpr int kFillWordsInARow = 8;

constexpr const ReadMethodRow* FindReadMethod(std::int32_t method) {
  for (const ReadMethodRow& row : kReadMethods)
    if (row.method == method) return &row;
  return nullptr;
}

constexpr const ReadCommandRow* FindReadCommand(std::int32_t type) {
  for (const ReadCommandRow& row : kReadCommands)
    if (row.type == type) return &row;
  return nullptr;
}

// Any method number without a row maps to no command family.
constexpr std::int32_t CommandTypeOf(std::int32_t method) {
  const ReadMethodRow* row = FindReadMethod(method);
  return row == nullptr ? kNoReadCommand : row->commandType;
}

// The mode-select rows are looked up by name: each must sit at its own index.
static_assert([] {
  for (std::size_t i = 0; i < kModeSelects.size(); ++i)
    if (static_cast<std::size_t>(kModeSelects[i].name) != i) return false;
  return true;
}());

}  // namespace quor
