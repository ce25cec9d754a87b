#include "host/caller_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace quor::host {
namespace {

TEST(CallerCheck, RootTheAdministratorsAndGroupCdromMayCall) {
  const CallerPolicy policy({27, 10, 24});  // sudo, wheel and cdrom on this machine
  struct Case {
    uid_t uid;
    std::vector<gid_t> groups;
    bool allowed;
  };
  const Case cases[] = {
      {0, {0}, true},              // root
      {0, {}, true},
      {1000, {1000, 27}, true},    // an administrator
      {1000, {1000, 10}, true},
      {1001, {24}, true},          // a user of the drives, as primary group too
      {1000, {1000, 100}, false},  // anyone else
      {1000, {}, false},
      {65534, {65534}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.Allows(c.uid, c.groups), c.allowed) << c.uid;
}

TEST(CallerCheck, AGroupTheSystemLacksAdmitsNobody) {
  const CallerPolicy policy({});
  const gid_t groups[] = {27, 24};
  EXPECT_FALSE(policy.Allows(1000, groups));
  EXPECT_TRUE(policy.Allows(0, groups));
}

}  // namespace
}  // namespace quor::host
