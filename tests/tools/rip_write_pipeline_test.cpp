// Writing beside reading: every piece written in order, and a failure on
// either side ending the rip with that failure.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/rip/rip_error.h"
#include "tools/rip/write_pipeline.h"

namespace quor::rip {
namespace {

StreamPiece Piece(std::uint8_t value) {
  SafeArray bytes = SafeArray::CreateVector(VT_UI1, 3);
  for (auto& b : bytes.Bytes()) b = value;
  return {Variant::FromArray(std::move(bytes)), 1, 2};
}

TEST(RipWritePipeline, PiecesArriveInOrderFromTheirOffset) {
  std::vector<std::uint8_t> written;
  WritePipeline pipeline([&](std::span<const std::uint8_t> bytes) { written.insert(written.end(), bytes.begin(), bytes.end()); },
                         2);
  for (std::uint8_t i = 0; i < 50; ++i) pipeline.Push(Piece(i));
  pipeline.Finish();
  ASSERT_EQ(written.size(), 100u);
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], i / 2);
}

TEST(RipWritePipeline, AWriteFailureReachesTheReadingSide) {
  WritePipeline pipeline([](std::span<const std::uint8_t> bytes) {
    if (bytes[0] == 3) throw RipError(ExitCode::CannotWrite, "full");
  });
  try {
    for (std::uint8_t i = 0; i < 100; ++i) pipeline.Push(Piece(i));
    pipeline.Finish();
    ADD_FAILURE() << "no failure";
  } catch (const RipError& e) {
    EXPECT_EQ(e.Code(), ExitCode::CannotWrite);
  }
}

TEST(RipWritePipeline, AbandonedWhileWritingEndsCleanly) {
  // The reading side fails: the pipeline goes away with pieces still waiting.
  int written = 0;
  {
    WritePipeline pipeline([&](std::span<const std::uint8_t>) { ++written; }, 8);
    for (std::uint8_t i = 0; i < 8; ++i) pipeline.Push(Piece(i));
  }
  EXPECT_LE(written, 8);
}

}  // namespace
}  // namespace quor::rip
