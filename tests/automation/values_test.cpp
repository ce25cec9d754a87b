/*
 * Pins down how the value types of the automation layer behave at their edges: null against empty
 * strings, embedded zeros, characters a code page lacks, and array bounds. Strings are checked in
 * both directions, narrow to wide and back, so that a loss on either side shows. The array tests
 * end by moving the array into a Variant and reading the type code it then reports.
 */
#include <gtest/gtest.h>

#include "automation/bstring.h"
#include "automation/safe_array.h"
#include "automation/string_conversion.h"
#include "automation/variant.h"
#include "automation/variant_bool.h"

namespace quor {
namespace {

TEST(BString, NullIsDistinctFromEmptyButBothViewEmpty) {
  const BString null;
  const BString empty = BString::Empty();
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_NE(null, empty);
  EXPECT_EQ(null.Length(), 0u);
  EXPECT_EQ(empty.Length(), 0u);
}

TEST(BString, KeepsEmbeddedZerosInItsLength) {
  // The explicit count of 3 matters: a view made from the literal alone would stop at the zero and
  // have length 1.
  const BString text(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(text.Length(), 3u);
}

TEST(ConvertToWide, Windows1252TextAndEnds) {
  struct Case {
    std::string narrow;
    std::u16string wide;
  };
  const Case cases[] = {
      {"ACME    ", u"ACME    "},                  // blanks are kept
      {std::string("AB\0CD", 5), u"AB"},          // the text ends at the first zero
      {"\x80\x9f\xe9", u"\u20AC\u0178\u00E9"},    // euro, Y diaeresis, e acute
      {"\x81\x8d", u"\u0081\u008D"},              // undefined bytes pass through
  };
  for (const auto& c : cases) {
    const BString wide = ConvertToWide(c.narrow);
    EXPECT_FALSE(wide.IsNull());
    EXPECT_EQ(std::u16string(wide.View()), c.wide);
  }
  EXPECT_FALSE(ConvertToWide("").IsNull()) << "empty text gives an empty string, not a null one";
}

TEST(ConvertToNarrow, MissingCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ConvertToNarrow(BString()), "");
  EXPECT_EQ(ConvertToNarrow(BString(u"caf\u00E9 \u20AC")), "caf\xe9 \x80");
  EXPECT_EQ(ConvertToNarrow(BString(u"\u65E5\u672C")), "??");
  EXPECT_EQ(ConvertToNarrow(BString(u"\U0001F3B5x")), "?x") << "a surrogate pair is one character";
  EXPECT_EQ(ConvertToNarrow(BString(std::u16string_view(u"ab\0cd", 5))), "ab");
  // Well past the 128-byte working area of the platform's conversion.
  const std::u16string longText(5000, u'\u00FC');
  EXPECT_EQ(ConvertToNarrow(BString(longText)), std::string(5000, '\xfc'));
}

TEST(ConvertToNarrow, EveryByteRoundTrips) {
  // Starts at 1 because a zero byte ends the text and could not come back.
  for (int b = 1; b < 256; ++b) {
    const std::string narrow(1, static_cast<char>(b));
    EXPECT_EQ(ConvertToNarrow(ConvertToWide(narrow)), narrow) << b;
  }
}

TEST(Utf8, RoundTripsAndReplacesInvalidInput) {
  const std::string utf8 = "Bj\xc3\xb6rk \xe2\x82\xac \xf0\x9f\x8e\xb5";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8);
  // The literal is split because "\xffb" would be read as one hex escape, swallowing the b.
  EXPECT_EQ(Utf8ToUtf16("a\xff" "b"), u"a\uFFFDb");
  // C0 80 is a two-byte spelling of zero; each of its bytes gets its own replacement character.
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD") << "overlong forms are refused";
}

TEST(VariantBool, WritesOneAndZero) {
  EXPECT_EQ(ToVariantBool(true), 1);
  EXPECT_EQ(ToVariantBool(false), 0);
  // Automation's usual true is -1, so reading has to accept it although writing gives 1.
  EXPECT_TRUE(FromVariantBool(-1));
  EXPECT_FALSE(FromVariantBool(0));
}

TEST(SafeArray, TwoDimensionsLieFirstDimensionFastest) {
  SafeArray array = SafeArray::Create(VT_UI1, {8, 3});
  EXPECT_EQ(array.Dimensions(), 2u);
  EXPECT_EQ(array.Count(0), 8u);
  EXPECT_EQ(array.Count(1), 3u);
  EXPECT_EQ(array.LowerBound(1), 0);
  array.PutByte({5, 2}, 0xAB);
  // The first index moves by one byte and the second by a whole row of 8, so {5, 2} lies at byte
  // 21.
  EXPECT_EQ(array.Bytes()[5 + 8 * 2], 0xAB);
  EXPECT_THROW(array.PutByte({8, 0}, 1), std::out_of_range);

  const Variant v = Variant::FromArray(std::move(array));
  // The array flag 0x2000 combined with the element type VT_UI1, 0x11.
  EXPECT_EQ(v.Type(), 0x2011);
}

TEST(SafeArray, NumberVectorHoldsUnsigned32BitElements) {
  SafeArray numbers = SafeArray::CreateVector(VT_UI4, 6);
  numbers.PutNumber(5, 0xFFFFFFFFu);
  EXPECT_EQ(numbers.ElementCount(), 6u);
  EXPECT_EQ(numbers.GetNumber(5), 0xFFFFFFFFu);
  EXPECT_EQ(Variant::FromArray(std::move(numbers)).Type(), 0x2013);
  EXPECT_TRUE(Variant().IsEmpty());
}

}  // namespace
}  // namespace quor
