// The read-method state on its own: a lost preparation is asked for again, a
// method without preparation never asks, and a method without a row leaves
// nothing chosen so that the next read detects.
#include <gtest/gtest.h>

#include "cdrom/read_method_state.h"
#include "cdrom/read_methods.h"

namespace quor {
namespace {

TEST(ReadMethodState, PreparationIsAskedForUntilDoneAndAgainOnceLost) {
  ReadMethodState state;
  state.Choose(4);
  EXPECT_EQ(state.ReadCommandType(), kRead10Command);
  EXPECT_TRUE(state.NeedsPreparation());
  state.MarkPrepared();
  EXPECT_FALSE(state.NeedsPreparation());
  state.ForgetPreparation();
  EXPECT_TRUE(state.NeedsPreparation()) << "a new disc asks for the preparation again";
  state.MarkPrepared();
  state.Choose(4);
  EXPECT_TRUE(state.NeedsPreparation()) << "choosing again starts unprepared";
  state.Choose(2);
  EXPECT_FALSE(state.NeedsPreparation()) << "READ CD needs no preparation";
}

TEST(ReadMethodState, NoMethodOrAnUnknownOneLeavesNothingChosen) {
  ReadMethodState state;
  EXPECT_FALSE(state.Chosen());
  EXPECT_EQ(state.Method(), nullptr);
  for (const std::int32_t method : {0, 9, -1}) {
    state.Choose(method);
    EXPECT_FALSE(state.Chosen()) << method;
    EXPECT_EQ(state.Command(), nullptr) << method;
    EXPECT_FALSE(state.NeedsPreparation()) << method;
  }
  state.Choose(4);
  state.MarkPrepared();
  state.Forget();
  EXPECT_FALSE(state.Chosen());
  EXPECT_EQ(state.ReadMethod(), 0);
  EXPECT_FALSE(state.NeedsPreparation());
}

}  // namespace
}  // namespace quor
