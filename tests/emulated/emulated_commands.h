/*
 * Builds the raw bytes of SCSI commands so that tests can send them to an emulated drive and check
 * the answers byte by byte. The builders split addresses and lengths into big-endian bytes through
 * one shared helper, while the mode selects are fixed constants that pair a command with its
 * parameter list. The fixture keeps one disc in a static member, so a drive or the image can be
 * had only between suite set-up and tear-down. Expected sector data can be cut straight from that
 * same image.
 */
#pragma once
// CDBs as the drive object sends them, and the disc the emulated drive's
// tests run on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "emulated/disc_image.h"
#include "emulated/emulated_drive.h"
#include "emulated/synthetic_disc.h"
#include "support/emulated_disc.h"

namespace quor::testing {

// Two audio tracks of 100 frames and a data track of 30: tracks 1 to 3, the
// lead-out at 230.
inline emulated::SyntheticDiscOptions SmallDisc() {
  return {.audioTracks = 2, .trackFrames = 100, .silenceStartFrames = 0, .dataTrack = true, .dataTrackFrames = 30};
}

// A test suite on one SmallDisc, written once for the whole suite.
class SmallDiscSuite : public ::testing::Test {
 protected:
  // GoogleTest calls this before the first test of each suite, and again for a suite derived from
  // this one, so the shared pointer is refilled each time.
  static void SetUpTestSuite() { disc_ = std::make_unique<EmulatedDisc>(SmallDisc()); }
  static void TearDownTestSuite() { disc_.reset(); }
  static const emulated::DiscImage& Image() { return disc_->Image(); }
  static std::shared_ptr<emulated::EmulatedDrive> Drive(emulated::EmulatedDriveOptions options = {}) {
    return disc_->MakeDrive(std::move(options));
  }

  static inline std::unique_ptr<EmulatedDisc> disc_;
};

// The cast keeps the low eight bits after the shift: Byte(1411, 8) is 0x05 and Byte(1411, 0) is
// 0x83.
inline std::uint8_t Byte(std::uint32_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); }

// The count takes three bytes, 6 to 8, and the sector type sits from bit 2 of byte 1. ReadCdCdb(1,
// 1) gives BE 00 00 00 00 01 00 00 01 F0 00 00.
inline std::vector<std::uint8_t> ReadCdCdb(std::uint32_t lba, std::uint32_t count, std::uint8_t fields = 0xF0,
                                           std::uint8_t sectorType = 0) {
  return {0xBE,
          static_cast<std::uint8_t>(sectorType << 2),
          Byte(lba, 24),
          Byte(lba, 16),
          Byte(lba, 8),
          Byte(lba, 0),
          Byte(count, 16),
          Byte(count, 8),
          Byte(count, 0),
          fields,
          0x00,
          0x00};
}
// Only 16 bits of the count are sent, so 65536 would go out as 0.
inline std::vector<std::uint8_t> Read10Cdb(std::uint32_t lba, std::uint32_t count) {
  return {0x28,         0x00, Byte(lba, 24),  Byte(lba, 16),  Byte(lba, 8),
          Byte(lba, 0), 0x00, Byte(count, 8), Byte(count, 0), 0x00};
}
// The count has a single byte here, at offset 9, so it must stay below 256.
inline std::vector<std::uint8_t> ReadD8Cdb(std::uint32_t lba, std::uint32_t count) {
  return {0xD8, 0x00, Byte(lba, 24), Byte(lba, 16),  Byte(lba, 8), Byte(lba, 0),
          0x00, 0x00, 0x00,          Byte(count, 0), 0x00,         0x00};
}
// Ten bytes instead of twelve, with the one-byte count at offset 8.
inline std::vector<std::uint8_t> ReadD4Cdb(std::uint32_t lba, std::uint32_t count) {
  return {0xD4, 0x00, Byte(lba, 24), Byte(lba, 16), Byte(lba, 8), Byte(lba, 0), 0x00, 0x00, Byte(count, 0), 0x00};
}
// The default of 804 bytes holds a 4-byte header and 100 descriptors of 8 bytes: 99 tracks and the
// lead-out.
inline std::vector<std::uint8_t> ReadTocCdb(bool msf, std::uint8_t startTrack = 0, std::uint16_t length = 804,
                                            std::uint8_t format = 0) {
  return {
      0x43, static_cast<std::uint8_t>(msf ? 0x02 : 0x00), format, 0, 0, 0, startTrack, Byte(length, 8), Byte(length, 0),
      0};
}
inline std::vector<std::uint8_t> ModeSenseCdb(std::uint8_t page, std::uint16_t length = 256) {
  return {0x5A, 0x00, page, 0x00, 0x00, 0x00, 0x00, Byte(length, 8), Byte(length, 0), 0x00, 0x00, 0x00};
}
inline std::vector<std::uint8_t> SetSpeedCdb(std::uint16_t speed) {
  return {0xBB, 0x00, Byte(speed, 8), Byte(speed, 0), 0, 0, 0, 0, 0, 0, 0, 0};
}
// The allocation length 0x64 is 100, the buffer size the tests pass along with it.
inline const std::vector<std::uint8_t> kInquiryCdb = {0x12, 0x00, 0x00, 0x00, 0x64, 0x00};

// The mode selects the read methods send.
struct ModeSelect {
  const char* name;
  std::vector<std::uint8_t> cdb;
  // Numbered as in Windows SCSI pass-through: 0 sends data out, 2 leaves the direction
  // unspecified.
  std::uint8_t direction;
  std::vector<std::uint8_t> list;
};
// A 4-byte header announces an 8-byte block descriptor that ends in block length 0x0930, 2352
// bytes. Together they make the 12 bytes that the command's 0x0C states.
inline const ModeSelect kModeSelectA{
    "A", {0x15, 0x00, 0x00, 0x00, 0x0C, 0x00}, 0, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30}};
// Header, block descriptor and an 8-byte page 0x23 add up to 0x14, 20 bytes.
inline const ModeSelect kModeSelectB1{
    "B1", {0x15, 0x10, 0x00, 0x00, 0x14, 0x00}, 2, {0,    0,    0,    8,    0, 0, 0, 0, 0, 0,
                                                    0x09, 0x30, 0x23, 0x06, 0, 0, 0, 0, 0, 0x80}};
inline const ModeSelect kModeSelectB2{
    "B2", {0x15, 0x10, 0x00, 0x00, 0x14, 0x00}, 2, {0,    0,    0,    8,    0,    0,    0, 0, 0, 0,
                                                    0x09, 0x30, 0x01, 0x06, 0x20, 0x07, 0, 0, 0, 0}};
inline const ModeSelect kModeSelectC{
    "C", {0x15, 0x10, 0x00, 0x00, 0x08, 0x00}, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x30}};
// The descriptor ends in 0x0800, which sets 2048-byte blocks.
inline const ModeSelect kModeSelectD{
    "D", {0x15, 0x00, 0x00, 0x00, 0x0C, 0x00}, 2, {0, 0, 0, 8, 0x53, 0, 0, 0, 0, 0, 0x08, 0x00}};

// Frames of the image, back to back.
inline std::vector<std::uint8_t> Frames(const emulated::DiscImage& image, std::uint32_t lba, std::uint32_t count) {
  // The casts come before the multiplication so that it runs in size_t. The range must lie inside
  // the image, as subspan does not check it.
  const auto bytes = image.Bytes().subspan(static_cast<std::size_t>(lba) * emulated::kFrameBytes,
                                           static_cast<std::size_t>(count) * emulated::kFrameBytes);
  return {bytes.begin(), bytes.end()};
}

}  // namespace quor::testing
