#pragma once
// A drive that answers from bytes a test sets: READ TOC (block and MSF form
// apart, format 1 on its own) and MODE SENSE (all pages, or a page asked for
// by its own code) deliver exactly those bytes, or nothing at all when they
// are empty; INQUIRY and every other command succeed. A command the test
// marks as refused ends in CHECK CONDITION, ILLEGAL REQUEST, invalid field in
// CDB (5/24/00), its data area zeroed as the kernel's bounce copy leaves it,
// or holding the answer the test set, as a reused buffer holds an earlier
// command's data. It lets a test put answers in front of the drive object that no
// well-formed disc image gives: a last track above 99, a page at the very end
// of the mode data, a command that delivers nothing or is refused.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/scsi_device.h"
#include "platform/scsi_outcome.h"
#include "support/test_devices.h"

namespace quor::testing {

struct ScriptedAnswers {
  std::vector<std::uint8_t> tocBlock;                           // READ TOC without the MSF bit
  std::vector<std::uint8_t> tocMsf;                             // READ TOC with the MSF bit
  std::vector<std::uint8_t> modeSense;                          // every page code without an answer of its own
  std::map<std::uint8_t, std::vector<std::uint8_t>> modePages;  // by page code
  std::vector<std::uint8_t> tocSessions;                        // READ TOC format 1, either form
  std::set<std::uint8_t> refusedModePages;                      // page codes refused
  bool refuseTocSessions = false;
};

class ScriptedDevice : public platform::ScsiDevice {
 public:
  explicit ScriptedDevice(std::shared_ptr<const ScriptedAnswers> answers) : answers_(std::move(answers)) {}

  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    const std::vector<std::uint8_t>* answer = nullptr;
    bool refused = false;
    switch (request.Cdb[0]) {
      case 0x43:
        if ((request.Cdb[2] & 0x0F) == 1) {
          answer = &answers_->tocSessions;
          refused = answers_->refuseTocSessions;
        } else {
          answer = (request.Cdb[1] & 0x02) != 0 ? &answers_->tocMsf : &answers_->tocBlock;
        }
        break;
      case 0x5A: {
        const std::uint8_t page = request.Cdb[2] & 0x3F;
        const auto own = answers_->modePages.find(page);
        answer = own != answers_->modePages.end() ? &own->second : &answers_->modeSense;
        refused = answers_->refusedModePages.count(page) != 0;
        break;
      }
      default: break;
    }
    if (refused && (answer == nullptr || answer->empty()))
      std::fill_n(data.begin(), std::min<std::size_t>(data.size(), request.DataTransferLength), std::uint8_t{0});
    if (answer != nullptr && !answer->empty()) {
      const std::size_t size = std::min({answer->size(), data.size(), std::size_t{request.DataTransferLength}});
      std::memcpy(data.data(), answer->data(), size);
    }
    platform::WriteCompletion(
        request,
        refused ? std::optional(platform::SenseCode{platform::kSenseIllegalRequest, 0x24, 0x00}) : std::nullopt);
    return platform::kErrorSuccess;
  }

  std::optional<platform::ScsiAddress> GetAddress() override { return platform::ScsiAddress{}; }

 private:
  std::shared_ptr<const ScriptedAnswers> answers_;
};

inline TestDevices::Factory ScriptedFactory(std::shared_ptr<const ScriptedAnswers> answers) {
  return [answers](bool) { return std::make_unique<ScriptedDevice>(answers); };
}

// One row of a table of contents: control nibble, track number, start as a
// logical block address.
struct TocEntry {
  std::uint8_t control = 0;
  std::uint8_t number = 0;
  std::uint32_t lba = 0;
};

// The READ TOC answer for `entries` in block or MSF form (MSF counts the
// 150-frame lead-in). The data length covers the entries given.
inline std::vector<std::uint8_t> TocAnswer(std::uint8_t first, std::uint8_t last, const std::vector<TocEntry>& entries,
                                           bool msf) {
  const std::size_t length = 2 + 8 * entries.size();
  // Sized once and written in place: growing it by inserts trips a
  // false array-bounds warning of GCC 12 in optimised builds.
  std::vector<std::uint8_t> bytes(4 + 8 * entries.size());
  bytes[0] = static_cast<std::uint8_t>(length >> 8);
  bytes[1] = static_cast<std::uint8_t>(length & 0xFF);
  bytes[2] = first;
  bytes[3] = last;
  std::size_t at = 4;
  for (const TocEntry& e : entries) {
    std::uint8_t address[4];
    if (msf) {
      const std::uint32_t frames = e.lba + 150;
      address[0] = 0;
      address[1] = static_cast<std::uint8_t>(frames / 75 / 60);
      address[2] = static_cast<std::uint8_t>(frames / 75 % 60);
      address[3] = static_cast<std::uint8_t>(frames % 75);
    } else {
      address[0] = static_cast<std::uint8_t>(e.lba >> 24);
      address[1] = static_cast<std::uint8_t>(e.lba >> 16);
      address[2] = static_cast<std::uint8_t>(e.lba >> 8);
      address[3] = static_cast<std::uint8_t>(e.lba);
    }
    const std::uint8_t descriptor[8] = {
        0, static_cast<std::uint8_t>(0x10 | e.control), e.number, 0, address[0], address[1], address[2], address[3]};
    std::copy(descriptor, descriptor + 8, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += 8;
  }
  return bytes;
}

// The READ TOC format-1 answer in block form: the first and last complete
// session, and the first track of the last session with its start.
inline std::vector<std::uint8_t> TocSessionsAnswer(std::uint8_t firstSession, std::uint8_t lastSession,
                                                   TocEntry firstTrackOfLastSession) {
  return TocAnswer(firstSession, lastSession, {firstTrackOfLastSession}, false);
}

// Both forms of one table at once.
inline std::shared_ptr<ScriptedAnswers> TocAnswers(std::uint8_t first, std::uint8_t last,
                                                   const std::vector<TocEntry>& entries) {
  auto answers = std::make_shared<ScriptedAnswers>();
  answers->tocBlock = TocAnswer(first, last, entries, false);
  answers->tocMsf = TocAnswer(first, last, entries, true);
  return answers;
}

}  // namespace quor::testing
