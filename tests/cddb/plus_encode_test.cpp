#include "cddb/protocol_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

struct EncodeCase {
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
                         ::testing::Values(EncodeCase{"", "", ""},                           //
                                           EncodeCase{"@", "+", "@"},                        // one character
                                           EncodeCase{" ", "+", " "},                        //
                                           EncodeCase{"@user@host", "+user+host", "@user+host"},
                                           EncodeCase{" two  spaces", "+two++spaces", " two++spaces"},
                                           EncodeCase{"Harmovex v7.4", "Harmovex+v7.4", "Harmovex+v7.4"},
                                           EncodeCase{"a+b&c=d", "a+b&c=d", "a+b&c=d"}));

TEST(PlusEncodeTail, StopsAtTheFirstNul) {
  std::string text("a b\0c d", 7);
  PlusEncodeTail(text);
  EXPECT_EQ(text, std::string("a+b\0c d", 7));
}

TEST(PlusEncodeTail, LeavesATextThatStartsWithNulAlone) {
  std::string text("\0 @", 3);
  PlusEncodeTail(text);
  EXPECT_EQ(text, std::string("\0 @", 3));
}

}  // namespace
}  // namespace quor
