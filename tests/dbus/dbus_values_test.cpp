// The wire forms of the automation values: what goes in comes back out, and a
// type word that does not match its value is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <type_traits>
#include <variant>

#include "dbus/dbus_values.h"

namespace quor::dbus {
namespace {

// A bus on one end of a socket pair: enough to write messages and read them
// back once sealed, with no peer answering.
class DBusValuesTest : public ::testing::Test {
 protected:
  // The bus takes over fds[0] for both directions, while fds[1] stays with the test. The bus has
  // to be started although nobody answers, because sd-bus creates messages only on a bus that has
  // left its initial state.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer_ = fds[1];
    ASSERT_GE(sd_bus_new(&bus_), 0);
    ASSERT_GE(sd_bus_set_fd(bus_, fds[0], fds[0]), 0);
    ASSERT_GE(sd_bus_start(bus_), 0);
  }
  // The unref calls accept null, so this also works when SetUp stopped early or a test wrote no
  // message.
  void TearDown() override {
    sd_bus_message_unref(m_);
    sd_bus_close_unref(bus_);
    ::close(peer_);
  }

  // The fixture owns the message; the pointer handed out is good until the next NewMessage or
  // TearDown. The path, interface and member are fillers, as the message is not sent.
  sd_bus_message* NewMessage() {
    sd_bus_message_unref(m_);
    // Cleared first, so that a failed creation does not leave TearDown a pointer that was already
    // released.
    m_ = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(bus_, &m_, nullptr, "/x", "x.y", "Z"), 0);
    return m_;
  }
  // Seals what was written and turns the message back to its start.
  sd_bus_message* Sealed() {
    // sd-bus reads only sealed messages and appends only to unsealed ones, so a test writes
    // everything before it calls this.
    EXPECT_GE(sd_bus_message_seal(m_, 1, 0), 0);
    EXPECT_GE(sd_bus_message_rewind(m_, 1), 0);
    return m_;
  }

  sd_bus* bus_ = nullptr;
  sd_bus_message* m_ = nullptr;
  int peer_ = -1;
};

// No references cross in these tests.
class NoReferences final : public ReferenceMapper {
 public:
  // Every reference goes out as the null path and comes back as a null pointer, which is enough to
  // check the signature.
  int ToPath(const ComPtr<ICD_Rom>&, std::string* path) override {
    *path = "/";
    return 0;
  }
  int FromPath(const char*, ComPtr<ICD_Rom>* object) override {
    object->Reset();
    return 0;
  }
};

bool SameValue(const DispatchValue& a, const DispatchValue& b) {
  // The held types must agree before the visit, since std::get on the other alternative would
  // throw.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // References are equal when they point to the same object; the contents are not compared.
        if constexpr (std::is_same_v<T, ComPtr<ICD_Rom>>)
          return x.Get() == std::get<T>(b).Get();
        else
          return x == std::get<T>(b);
      },
      a);
}

// Fills the array in storage order with i * 7 + 1, cut to a byte: element 0 is 1, element 3 is 22,
// and element 37 is 260 - 256 = 4. Neighbours differ, so swapped or shifted elements show up.
Variant Bytes(std::initializer_list<std::size_t> counts) {
  SafeArray array = SafeArray::Create(VT_UI1, counts);
  for (std::size_t i = 0; i < array.Bytes().size(); ++i) array.Bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return Variant::FromArray(std::move(array));
}

TEST_F(DBusValuesTest, VariantsComeBackAsTheyWent) {
  SafeArray numbers = SafeArray::CreateVector(VT_UI4, 6);
  // The values run from 0xFFFF0000 to 0xFFFF0005, so a loss of the upper half or a signed reading
  // would change them.
  for (std::size_t i = 0; i < 6; ++i) numbers.PutNumber(i, 0xFFFF0000u + static_cast<std::uint32_t>(i));
  const std::pair<const char*, Variant> cases[] = {
      {"empty", Variant()},
      {"bytes", Bytes({2352})},
      {"no bytes", Bytes({0})},
      {"two dimensions, the first fastest", Bytes({8, 3})},
      {"numbers", Variant::FromArray(std::move(numbers))},
  };
  for (const auto& [what, value] : cases) {
    NewMessage();
    ASSERT_GE(AppendVariant(m_, value), 0) << what;
    // Starts as a one-byte array, so that even the empty case fails if ReadVariant leaves its
    // output alone.
    Variant back = Bytes({1});
    ASSERT_GE(ReadVariant(Sealed(), &back), 0) << what;
    EXPECT_EQ(back, value) << what;
  }
}

TEST_F(DBusValuesTest, TwoDimensionsGoOutAsOneInnerArrayPerIndexOfTheSecond) {
  NewMessage();
  // Storage holds 1, 8, 15, 22, 29, 36 with the first index fastest, so the two inner arrays are
  // 1, 8, 15 and 22, 29, 36.
  ASSERT_GE(AppendVariant(m_, Bytes({3, 2})), 0);
  EXPECT_STREQ(sd_bus_message_get_signature(Sealed(), 1), "(qv)");
  std::uint16_t type = 0;
  // Containers are entered from the outside in, each with its exact contents: the structure, the
  // variant, then the outer array.
  ASSERT_GE(sd_bus_message_enter_container(m_, 'r', "qv"), 0);
  ASSERT_GE(sd_bus_message_read(m_, "q", &type), 0);
  EXPECT_EQ(type, VT_ARRAY_UI1);
  ASSERT_GE(sd_bus_message_enter_container(m_, 'v', "aay"), 0);
  ASSERT_GE(sd_bus_message_enter_container(m_, 'a', "ay"), 0);
  for (const int first : {1, 22}) {  // elements (0,0) and (0,1): bytes 0 and 3
    const void* data = nullptr;
    std::size_t size = 0;
    // The pointer leads into the message itself and the size is in bytes; each call moves on to
    // the next inner array.
    ASSERT_GE(sd_bus_message_read_array(m_, 'y', &data, &size), 0);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(data)[0], first);
  }
}

// Each row builds a well-formed D-Bus message in which only the type word and the value disagree,
// or the inner arrays have 2 and 1 elements. The refusal therefore has to come from ReadVariant
// and not from sd-bus.
TEST_F(DBusValuesTest, ATypeWordThatDoesNotFitItsValueIsRefused) {
  struct Case {
    const char* what;
    std::uint16_t type;
    const char* contents;
    std::function<int(sd_bus_message*)> value;
  };
  const std::uint8_t byte = 9;
  const Case cases[] = {
      {"empty with bytes", VT_EMPTY, "ay", [&](sd_bus_message* m) { return sd_bus_message_append_array(m, 'y', &byte, 1); }},
      {"numbers said to be bytes", VT_ARRAY_UI1, "au", [](sd_bus_message* m) { return sd_bus_message_append_array(m, 'u', nullptr, 0); }},
      {"a string", VT_ARRAY_UI1, "s", [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "x"); }},
      {"rows of two lengths", VT_ARRAY_UI1, "aay",
       [&](sd_bus_message* m) { return sd_bus_message_append(m, "ay", 2, 1, 2) < 0 ? -1 : sd_bus_message_append(m, "ay", 1, 3); }},
  };
  for (const Case& c : cases) {
    NewMessage();
    ASSERT_GE(sd_bus_message_open_container(m_, 'r', "qv"), 0);
    ASSERT_GE(sd_bus_message_append(m_, "q", c.type), 0);
    ASSERT_GE(sd_bus_message_open_container(m_, 'v', c.contents), 0);
    // The lambda for nested arrays writes only the rows, so the array around them is opened and
    // closed here.
    if (std::string_view(c.contents) == "aay") {
      ASSERT_GE(sd_bus_message_open_container(m_, 'a', "ay"), 0);
      ASSERT_GE(c.value(m_), 0);
      ASSERT_GE(sd_bus_message_close_container(m_), 0);
    } else {
      ASSERT_GE(c.value(m_), 0) << c.what;
    }
    // The variant closes first, then the structure around it; sealing fails while a container is
    // open.
    ASSERT_GE(sd_bus_message_close_container(m_), 0);
    ASSERT_GE(sd_bus_message_close_container(m_), 0);
    Variant back;
    EXPECT_LT(ReadVariant(Sealed(), &back), 0) << c.what;
  }
}

TEST_F(DBusValuesTest, AVariantTheWireCannotCarryIsNotWritten) {
  NewMessage();
  // The wire has forms for one and two dimensions; a third is turned down with an error code.
  EXPECT_EQ(AppendVariant(m_, Bytes({2, 2, 2})), -EINVAL);
}

TEST_F(DBusValuesTest, RecordsAndStringsKeepTheirFields) {
  CDDB_QueryItem item{BString::FromUtf8("rock"), BString::FromUtf8("0c01a202"),
                      BString::FromUtf8("Art\xC3\xA9"), BString::FromUtf8("Title"), kTrue};
  CDDB_Site site{BString::FromUtf8("host"), BString::FromUtf8("/cgi"), BString::FromUtf8("N"),
                 BString::FromUtf8("S"), BString::FromUtf8("Here"), kTrue, 8880};
  NewMessage();
  ASSERT_GE(AppendQueryItem(m_, item), 0);
  ASSERT_GE(AppendSite(m_, site), 0);
  ASSERT_GE(AppendBString(m_, BString()), 0);  // null goes out as ""
  // The 16-bit n is the record's boolean and the i is the site's port. Sealed also rewinds the
  // message here, which the reads below depend on.
  EXPECT_STREQ(sd_bus_message_get_signature(Sealed(), 1), "(ssssn)(sssssni)s");
  CDDB_QueryItem itemBack;
  CDDB_Site siteBack;
  // Holds a text beforehand, so the empty string below must come from the read.
  BString text = BString::FromUtf8("unchanged");
  ASSERT_GE(ReadQueryItem(m_, &itemBack), 0);
  ASSERT_GE(ReadSite(m_, &siteBack), 0);
  ASSERT_GE(ReadBString(m_, &text), 0);
  EXPECT_EQ(itemBack, item);
  EXPECT_EQ(siteBack, site);
  EXPECT_EQ(text, BString::Empty());
}

TEST_F(DBusValuesTest, AStringGoesOutUpToItsFirstZeroCharacter) {
  NewMessage();
  // The explicit length of 5 keeps the zero and the letters behind it in the string; a plain
  // literal would end at the zero.
  ASSERT_GE(AppendBString(m_, BString(std::u16string_view(u"ab\0cd", 5))), 0);
  BString back;
  ASSERT_GE(ReadBString(Sealed(), &back), 0);
  EXPECT_EQ(back.ToUtf8(), "ab");
}

TEST_F(DBusValuesTest, EachTypeOfTheTableHasItsSignature) {
  NoReferences references;
  // VariantBool and I2 both travel as n, so the signature alone cannot tell them apart and the
  // reader has to be given the type.
  const std::pair<ParamType, DispatchValue> cases[] = {
      {ParamType::I4, std::int32_t{-5}},          {ParamType::I2, std::int16_t{-3}},
      {ParamType::UI4, std::uint32_t{7}},         {ParamType::UI2, std::uint16_t{9}},
      {ParamType::UI1, std::uint8_t{200}},        {ParamType::VariantBool, VariantBoolValue{kTrue}},
      {ParamType::BStr, BString::FromUtf8("x")},  {ParamType::ICD_RomRef, ComPtr<ICD_Rom>()},
  };
  NewMessage();
  // All eight values share one message, so they must be read back in the order of the table.
  for (const auto& [type, value] : cases) ASSERT_GE(AppendDispatchValue(m_, type, value, references), 0);
  EXPECT_STREQ(sd_bus_message_get_signature(Sealed(), 1), "inuqynso");
  for (const auto& [type, value] : cases) {
    DispatchValue back;
    ASSERT_GE(ReadDispatchValue(m_, type, &back, references), 0);
    EXPECT_TRUE(SameValue(back, value)) << TypeName(type);
  }
  NewMessage();
  // A 16-bit value under a 32-bit type is refused and not widened.
  EXPECT_EQ(AppendDispatchValue(m_, ParamType::I4, std::int16_t{1}, references), -EINVAL);
}

}  // namespace
}  // namespace quor::dbus
