// The settings read from the environment: each variable, set, empty and
// unset, lands in its own field as the environment holds it; and the two
// rules the defaults share.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quor::platform {
namespace {

// Pairs a variable's name with a pointer to the Settings member it fills, so one test body can
// serve every row.
struct Field {
  const char* variable;
  std::optional<std::string> Settings::*member;
};

// A new setting needs a row here: rows drive both the check of the field itself and the check that
// other fields stay unset.
const Field kFields[] = {
    {"QUORSPTI_DRIVES", &Settings::drives},
    {"QUORSPTI_REGISTRY", &Settings::registry},
    {"QUORSPTI_BUS", &Settings::bus},
    {"QUORSPTI_SOCKET", &Settings::socket},
    {"QUORSPTI_INSTALL_ROOT", &Settings::installRoot},
    {"QUORSPTI_BOOTSTRAP_HOST", &Settings::bootstrapHost},
    {"QUORSPTI_DEFAULT_CDDB_HOST", &Settings::defaultCddbHost},
    {"XDG_DATA_HOME", &Settings::xdgDataHome},
    {"XDG_RUNTIME_DIR", &Settings::xdgRuntimeDir},
    {"HOME", &Settings::home},
    {"DBUS_SESSION_BUS_ADDRESS", &Settings::sessionBusAddress},
};

// A table standing for the environment.
Settings FromTable(const std::map<std::string, std::string>& table) {
  // A null pointer stands for unset, as with getenv, while an empty string is a value. The
  // pointers handed out belong to the table, which outlives the call.
  return Settings::From([&table](const char* name) -> const char* {
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.c_str();
  });
}

class SettingsField : public ::testing::TestWithParam<Field> {};

TEST_P(SettingsField, SetEmptyAndUnsetAreKeptApart) {
  const Field field = GetParam();
  // The first value holds a semicolon and an equals sign, to show that nothing is split or
  // trimmed. The second is set but empty, the third not set at all.
  const struct { std::optional<std::string> value; } cases[] = {{"a;b=c"}, {""}, {std::nullopt}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> table = {{"UNRELATED", "x"}};
    if (c.value) table[field.variable] = *c.value;
    const Settings settings = FromTable(table);
    EXPECT_EQ(settings.*field.member, c.value) << field.variable;
    // Only its own field changes.
    for (const Field& other : kFields) {
      if (other.member == field.member) continue;
      EXPECT_EQ(settings.*other.member, std::nullopt) << other.variable;
    }
  }
}

// The variables consist of capitals and underscores, which GoogleTest accepts in a test name.
std::string FieldName(const ::testing::TestParamInfo<Field>& field) { return field.param.variable; }

INSTANTIATE_TEST_SUITE_P(Table, SettingsField, ::testing::ValuesIn(kFields), FieldName);

// An empty value counts as absent here, but the word "none" is an ordinary value and passes
// through.
TEST(Settings, NonEmptyTakesOnlyAValueThatIsThere) {
  EXPECT_EQ(Settings::NonEmpty(std::nullopt), std::nullopt);
  EXPECT_EQ(Settings::NonEmpty(std::string()), std::nullopt);
  EXPECT_EQ(Settings::NonEmpty(std::string("none")), "none");
}

TEST(Settings, TheUserDataHomeIsAnAbsoluteXdgDataHomeElseUnderHome) {
  const struct {
    // A relative or empty XDG_DATA_HOME is skipped, so /h gives /h/.local/share. An empty HOME
    // counts as unset, and with neither usable there is no data home at all.
    std::map<std::string, std::string> table;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FromTable(c.table).UserDataHome(), c.expected);
}

}  // namespace
}  // namespace quor::platform
