/*
 * Checks the registry kept as a text file, from the text form up to the store that loads and
 * updates it. The RegText tests turn a RegistryTree into text and back in memory. The store tests
 * run in a fresh temporary directory: Load fills a tree from the file, while Update loads the
 * tree, hands it to a callback and writes the result only if the callback succeeds and the text
 * form can hold it. The remaining tests cover damaged files, paths that are no regular file, and
 * how settings choose the path.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/reg_text.h"

namespace quor::platform {

// A change's own status: not negative is success, negative a failure.
constexpr std::int32_t kOk = 0;
// Update must hand a callback's negative status back unchanged, so the tests compare against this
// exact value.
constexpr std::int32_t kFailed = -2147467259;
namespace {

// Binary mode keeps the bytes as they are, so comparing two reads shows whether the file changed
// at all.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quor-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST(RegText, RoundTripsKeysValuesAndEscapes) {
  RegistryTree tree;
  // An empty value name means the key's default value, which the text form writes as @. The data
  // has quotes and a backslash so that both escapes are exercised.
  tree.SetValue("CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}\\LocalServer32", "", "\"/opt/a\\b/quorSPTIService\"");
  tree.SetValue("CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}\\LocalServer32", "ThreadingModel", "apartment");
  // A key without values has to be written on its own account, or it would vanish in the round
  // trip.
  tree.CreateKey("CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}\\Programmable");
  tree.SetValue("quorSPTIService.CD_Rom", "\"odd\" name", "");
  const auto text = FormatRegText(tree);
  ASSERT_TRUE(text);
  // Each quote and backslash of the data gains a backslash in the text: /opt/a\b becomes
  // /opt/a\\b. The default value comes before the named one.
  EXPECT_NE(text->find("[HKEY_CLASSES_ROOT\\CLSID\\{E63B922E-3965-4BEF-A616-7843ED24DE24}\\LocalServer32]\n"
                       "@=\"\\\"/opt/a\\\\b/quorSPTIService\\\"\"\n"
                       "\"ThreadingModel\"=\"apartment\"\n"),
            std::string::npos)
      << *text;
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(text->rfind(kRegTextHeader, 0), 0u);
  const auto parsed = ParseRegText(*text);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(*parsed == tree);
  EXPECT_EQ(parsed->Keys(), tree.Keys());
}

TEST(RegText, RefusesWhatItCannotHoldAndWhatIsNotInItsForm) {
  RegistryTree tree;
  // The text form holds one value per line, so data with a line break cannot be formatted.
  tree.SetValue("Key", "", "two\nlines");
  EXPECT_FALSE(FormatRegText(tree));
  const std::string header = std::string(kRegTextHeader) + "\n";
  // In order: another header, a value with no key above it, a root other than HKEY_CLASSES_ROOT, a
  // string without its closing quote, a dword value, and a key without its closing bracket.
  for (const std::string& text :
       {std::string("REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n"), header + "@=\"value before any key\"\n",
        header + "[HKEY_LOCAL_MACHINE\\A]\n", header + "[HKEY_CLASSES_ROOT\\A]\n@=\"unterminated\n",
        header + "[HKEY_CLASSES_ROOT\\A]\n\"x\"=dword:00000001\n", header + "[HKEY_CLASSES_ROOT\\A\n"}) {
    EXPECT_FALSE(ParseRegText(text)) << text;
  }
  // Empty text is accepted even without the header. With the header, comments, blank lines and
  // CRLF line ends are accepted too.
  EXPECT_TRUE(ParseRegText(""));
  EXPECT_TRUE(ParseRegText(header + "; a comment\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"x\"\r\n"));
}

TEST_F(RegistryStoreTest, AMissingStoreIsEmptyAndUpdatesAreWrittenWhole) {
  const RegistryStore store(dir_ + "/sub/registry.reg");
  RegistryTree tree;
  // Load must replace what the tree held. This value would still be there if Load only added to
  // it.
  tree.SetValue("stale", "", "x");
  EXPECT_EQ(store.Load(&tree), 0u);
  EXPECT_TRUE(tree.Empty());

  // The directory "sub" does not exist yet; Update makes it before writing the store.
  ASSERT_EQ(store.Update([](RegistryTree& t) {
    t.SetValue("AppID\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", "", "quorSPTIService");
    return kOk;
  }),
            kOk);
  ASSERT_EQ(store.Load(&tree), 0u);
  EXPECT_EQ(tree.GetValue("AppID\\{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}", ""), "quorSPTIService");
  const std::string written = ReadFile(store.Path());

  // A change that fails, or that the text form cannot hold, leaves the file as it was.
  EXPECT_EQ(store.Update([](RegistryTree& t) {
    // The callback changes its tree and then fails. Its status comes back as it is and the changed
    // tree is dropped.
    t.DeleteTree("AppID");
    return kFailed;
  }),
            kFailed);
  // Here the callback succeeds, but the line break cannot be formatted, so the failure comes from
  // Update itself and is found before the file is touched.
  EXPECT_EQ(store.Update([](RegistryTree& t) {
    t.SetValue("AppID", "", "line\nbreak");
    return kOk;
  }),
            StatusFromError(kErrorInvalidData));
  EXPECT_EQ(ReadFile(store.Path()), written);
  // Nothing but the store and its lock is left in the directory.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ + "/sub")) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(RegistryStoreTest, AStoreNotInTheTextFormIsABadDatabase) {
  const std::string path = dir_ + "/registry.reg";
  std::ofstream(path) << "not a registry\n";
  RegistryTree tree;
  EXPECT_EQ(RegistryStore(path).Load(&tree), kErrorBadDatabase);
  // Without Damaged::Replace an unreadable store stops the update, even though the callback would
  // succeed, and the file keeps its bytes.
  EXPECT_EQ(RegistryStore(path).Update([](RegistryTree&) { return kOk; }), StatusFromError(kErrorBadDatabase));
  EXPECT_EQ(ReadFile(path), "not a registry\n");
}

TEST_F(RegistryStoreTest, ReplacingADamagedStoreKeepsItsFileBeside) {
  const std::string path = dir_ + "/registry.reg";
  std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\AppID]\n\"Cut";
  const RegistryStore store(path);
  std::string said;
  RegistryTree seen;
  EXPECT_EQ(store.Update(
                [&](RegistryTree& tree) {
                  // Copies what the callback is given. The AppID key parsed before the cut must
                  // not show up: a replaced store starts from an empty tree.
                  seen = tree;
                  tree.SetValue("AppID", "", "fresh");
                  return kOk;
                },
                RegistryStore::Damaged::Replace, &said),
            kOk);
  EXPECT_TRUE(seen.Keys().empty());
  EXPECT_EQ(said, "The registry " + path + " is damaged: it ends in the middle of line 4, cut short; it was kept as " +
                      path + ".damaged and is written anew");
  EXPECT_EQ(ReadFile(path + ".damaged"), "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\AppID]\n\"Cut");
  RegistryTree tree;
  // Emptied first so that the last check shows a sound load leaves no message.
  said.clear();
  EXPECT_EQ(store.Load(&tree, &said), 0u);
  EXPECT_EQ(tree.GetValue("AppID", ""), "fresh");
  EXPECT_EQ(said, "");
}

TEST_F(RegistryStoreTest, ALineInTheMiddleThatIsNoKeyOrValueIsNamed) {
  const std::string path = dir_ + "/registry.reg";
  std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\AppID]\n\x1b[2J\n@=\"x\"\n";
  RegistryTree tree;
  std::string said;
  EXPECT_EQ(RegistryStore(path).Load(&tree, &said), kErrorBadDatabase);
  EXPECT_EQ(said, "The registry " + path + " is damaged: line 4 is no key or value of a registry");
}

// A FIFO in the store's place would hold open() for good; it is refused at once.
TEST_F(RegistryStoreTest, OnlyARegularFileIsAStore) {
  const std::string fifo = dir_ + "/fifo.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RegistryTree tree;
  std::string said;
  EXPECT_NE(RegistryStore(fifo).Load(&tree, &said), 0u);
  EXPECT_EQ(said, "The registry " + fifo + " is no regular file");
  said.clear();
  EXPECT_EQ(RegistryStore(dir_).Load(&tree, &said), 21u);
  EXPECT_EQ(said, "The registry " + dir_ + " is a folder, not a file");
  // A folder is never moved aside: only a damaged file is replaced.
  EXPECT_EQ(RegistryStore(dir_).Update([](RegistryTree&) { return kOk; }, RegistryStore::Damaged::Replace),
            StatusFromError(21));
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

TEST_F(RegistryStoreTest, AFileWhereItsDirectoryShouldBeFailsTheUpdate) {
  std::ofstream(dir_ + "/plain") << "a file, not a directory\n";
  // In the first path the store's own directory is a plain file, in the second a directory further
  // up is. Both must give the same error.
  for (const std::string& path : {dir_ + "/plain/registry.reg", dir_ + "/plain/deeper/registry.reg"}) {
    // Stays false because the missing directory is noticed before the callback runs, so a change
    // with side effects is not carried out for nothing.
    bool ran = false;
    EXPECT_EQ(RegistryStore(path).Update([&](RegistryTree& t) {
      ran = true;
      t.SetValue("AppID", "", "x");
      return kOk;
    }),
              StatusFromError(kErrorFileNotFound))
        << path;
    EXPECT_FALSE(ran) << path;
  }
}

TEST_F(RegistryStoreTest, TheSettingNamesTheStore) {
  Settings settings;
  settings.xdgDataHome = dir_ + "/data";
  settings.registry = dir_ + "/r.reg";
  EXPECT_EQ(RegistryStore::FromSettings(settings).Path(), dir_ + "/r.reg");
  settings.registry = "";  // as good as unset
  EXPECT_EQ(RegistryStore::FromSettings(settings).Path(), RegistryStore::DefaultPath(settings));
  // Root gets a fixed system directory and ignores xdgDataHome; other users get a folder under it.
  // The expected path therefore depends on who runs the test.
  const std::string expected =
      ::geteuid() == 0 ? "/var/lib/quorSPTIService/registry.reg" : dir_ + "/data/quorSPTIService/registry.reg";
  EXPECT_EQ(RegistryStore::DefaultPath(settings), expected);
}

}  // namespace
}  // namespace quor::platform
