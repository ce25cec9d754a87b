/*
 * Checks two encoders that turn at signs and spaces into plus signs in place: PlusEncodeString
 * changes the whole text, PlusEncodeTail leaves the first character as it is. Each row gives one
 * text to both, on separate copies.
 */
#include "cddb/protocol_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/param_names.h"

namespace quor {
namespace {

struct EncodeCase {
  const char* name;
  std::string text;
  std::string whole;  // PlusEncodeString
  std::string tail;   // PlusEncodeTail
};

class PlusEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PlusEncode, ReplacesAtSignsAndSpaces) {
  std::string whole = GetParam().text;
  PlusEncodeString(whole);
  EXPECT_EQ(whole, GetParam().whole);

  std::string tail = GetParam().text;
  PlusEncodeTail(tail);
  EXPECT_EQ(tail, GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(Texts, PlusEncode,
                         ::testing::Values(EncodeCase{"Empty", "", "", ""}, EncodeCase{"AtSignAlone", "@", "+", "@"},
                                           EncodeCase{"SpaceAlone", " ", "+", " "},
                                           EncodeCase{"AtSigns", "@user@host", "+user+host", "@user+host"},
                                           EncodeCase{"Spaces", " two  spaces", "+two++spaces", " two++spaces"},
                                           EncodeCase{"ClientName", "Harmovex v7.4", "Harmovex+v7.4", "Harmovex+v7.4"},
                                           EncodeCase{"OtherFormCharactersStay", "a+b&c=d", "a+b&c=d", "a+b&c=d"}),
                         testing::CaseName());

// The length 7 is given because a string built from the bare literal would end at the NUL. The
// space at index 1 changes, the one at index 5 does not.
TEST(PlusEncodeTail, StopsAtTheFirstNul) {
  std::string text("a b\0c d", 7);
  PlusEncodeTail(text);
  EXPECT_EQ(text, std::string("a+b\0c d", 7));
}

// The scan begins at the second character, so a NUL in first place needs its own check.
TEST(PlusEncodeTail, LeavesATextThatStartsWithNulAlone) {
  std::string text("\0 @", 3);
  PlusEncodeTail(text);
  EXPECT_EQ(text, std::string("\0 @", 3));
}

}  // namespace
}  // namespace quor
