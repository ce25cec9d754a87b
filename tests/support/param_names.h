#pragma once
// Names for the cases of a parameterised test, so that the test list and
// ctest say what a case is rather than where it stands in the table. A case
// name may hold only letters, figures and '_'.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quor::testing {

// The text's letters and figures, every run of anything else between them
// made one '_' ("D=/dev/sr0" gives "D_dev_sr0"); "Empty" when nothing is left.
inline std::string PrintableName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char ch : text) {
    const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += ch;
  }
  return name.empty() ? std::string("Empty") : name;
}

// The generator for a table whose rows carry their own `name`.
struct CaseName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return PrintableName(info.param.name);
  }
};

}  // namespace quor::testing
