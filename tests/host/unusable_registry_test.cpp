// A registry store the host cannot use: each case named with the store's
// path and what is wrong, on standard error (and the system log for the
// server); registration writes a damaged store anew and keeps the old file.
#include <sys/stat.h>

#include <algorithm>

#include "host/host_fixture.h"
#include "platform/atomic_file.h"
#include "platform/error_codes.h"
#include "support/param_names.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;

// Puts four kinds of unusable store in place and runs a plain start, -UnregServer and -RegServer
// against each of them. SetUp builds the store of the current case and keeps the bytes it wrote in
// original_, so that a test can tell later whether the file was left alone or copied faithfully.
// Problem() gives the sentence the messages share, and each test adds the ending its switch
// prints. A separate fixture repeats the rewriting with -Service.
enum class Store { Garbage, Truncated, Missing, Folder };

struct StoreCase {
  const char* name;
  Store store;
  // A plain start returns this number as it is; the two registration switches return it wrapped as
  // an HRESULT.
  std::uint32_t error;  // the server's exit status
  std::string problem;  // after "quorSPTIService: The registry <path> "; "<line>" stands for the cut line
  // False for Missing as well, although -RegServer succeeds there: no old file exists to replace.
  // The tests therefore look for Missing before they read this field.
  bool rewritable;      // -RegServer writes it anew
};

class UnusableRegistry : public HostFixture, public ::testing::WithParamInterface<StoreCase> {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    switch (GetParam().store) {
      case Store::Garbage:
        // The length is given because the text contains zero bytes; without it the string would
        // end after 7 of its 17 bytes. The literal is split after the first escape since the E
        // that follows is a hexadecimal digit and would be taken into it.
        original_ = std::string(
            "\x7f"
            "ELF\x02\x01\x01\0\0garbage\n",
            17);
        break;
      case Store::Truncated: {
        // A real registration supplies a whole store to cut, so the rest of it is well formed.
        ASSERT_EQ(MakeModule()->WinMain("quorSPTIService -RegServer"), 0) << err_.str();
        const std::string whole = ReadFile(RegistryPath());
        // Cut inside a quoted GUID, as a write torn by a full disk would leave it.
        const std::size_t at = whole.find("=\"{", whole.size() / 2);
        ASSERT_NE(at, std::string::npos);
        // Six characters are kept from the match on: the equals sign, the quote, the brace and
        // three digits of the GUID.
        original_ = whole.substr(0, at + 6);
        cutLine_ = static_cast<std::size_t>(std::count(original_.begin(), original_.end(), '\n')) + 1;
        err_.str("");
        break;
      }
      // Missing and Folder leave at once, because the write at the end would create the missing
      // file or fail on the folder.
      case Store::Missing: return;
      case Store::Folder: ASSERT_TRUE(fs::create_directory(RegistryPath())); return;
    }
    ASSERT_EQ(platform::WriteFileAtomically(RegistryPath(), original_, 0644), 0);
  }

  // The expected sentence, with the cut line's number filled in.
  std::string Problem() const {
    std::string text = "quorSPTIService: The registry " + RegistryPath() + " " + GetParam().problem;
    // Only the Truncated case has the placeholder; the other sentences pass through as they are.
    if (const std::size_t at = text.find("<line>"); at != std::string::npos)
      text.replace(at, 6, std::to_string(cutLine_));
    return text;
  }
  // For Missing, unchanged means that the run has not created a file either.
  bool StoreUnchanged() const {
    if (GetParam().store == Store::Folder) return fs::is_directory(RegistryPath());
    if (GetParam().store == Store::Missing) return !fs::exists(RegistryPath());
    return ReadFile(RegistryPath()) == original_;
  }

  std::string original_;
  std::size_t cutLine_ = 0;
};

TEST_P(UnusableRegistry, TheServerNamesTheStoreAndWhatIsWrong) {
  EXPECT_EQ(MakeModule()->WinMain("quorSPTIService"), static_cast<std::int32_t>(GetParam().error));
  // Missing is tested first because its rewritable flag is false and would select no advice. A
  // folder gets none, as -RegServer cannot replace it.
  const std::string advice = GetParam().store == Store::Missing ? "; run quorSPTIService -RegServer (or -Service) first"
                             : GetParam().rewritable ? "; run quorSPTIService -RegServer (or -Service) to write it anew"
                                                     : "";
  EXPECT_EQ(err_.str(), Problem() + advice + "\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(StoreUnchanged());
}

TEST_P(UnusableRegistry, UnregServerSaysItCannotReadTheStore) {
  EXPECT_EQ(MakeModule()->WinMain("quorSPTIService -UnregServer"), HresultFromWin32(GetParam().error));
  // The expected text reuses the start of Problem(): cutting off "does not exist" leaves the path
  // with the space after it. The lengths agree because this case has no placeholder to fill in.
  if (GetParam().store == Store::Missing) {
    // A missing store reads as an empty one, which holds nothing to remove.
    EXPECT_EQ(err_.str(), Problem().substr(0, Problem().size() - GetParam().problem.size()) +
                              "holds no registration of quorSPTIService to remove\n");
    return;
  }
  EXPECT_EQ(err_.str(), Problem() + "; -UnregServer cannot read it" +
                            (GetParam().rewritable ? " (-RegServer writes it anew)" : "") + "\n");
  EXPECT_TRUE(StoreUnchanged());
}

TEST_P(UnusableRegistry, RegServerWritesADamagedStoreAnewAndKeepsTheOldFile) {
  const HRESULT hr = MakeModule()->WinMain("quorSPTIService -RegServer");
  const std::string copy = RegistryPath() + ".damaged";
  if (GetParam().store == Store::Missing) {
    EXPECT_EQ(hr, S_OK) << err_.str();
    EXPECT_EQ(err_.str(), "");
  } else if (!GetParam().rewritable) {
    EXPECT_EQ(hr, HresultFromWin32(GetParam().error));
    EXPECT_EQ(err_.str(), Problem() + "\n");
    EXPECT_TRUE(StoreUnchanged());
    EXPECT_FALSE(fs::exists(copy));
    // The checks at the end need a store that can be read, and here the folder is still in its
    // place.
    return;
  } else {
    EXPECT_EQ(hr, S_OK) << err_.str();
    EXPECT_EQ(err_.str(), Problem() + "; it was kept as " + copy + " and is written anew\n");
    // The copy must equal the damaged bytes exactly, zero bytes included.
    EXPECT_EQ(ReadFile(copy), original_);
  }
  // The Missing case and both damaged ones arrive here, each with a complete new registration.
  EXPECT_TRUE(Registry().KeyExists(AppIdKey()));
  EXPECT_TRUE(IsTypeLibraryRegistered(Registry()));
}

// TEST_F supplies no parameter, and the SetUp of the fixture above cannot work without one.
class DamagedRegistry : public HostFixture {};

TEST_F(DamagedRegistry, ServiceWritesItAnewToo) {
  // A key line stands where the header belongs, so the very first line is refused.
  ASSERT_EQ(platform::WriteFileAtomically(RegistryPath(), "[HKEY_CLASSES_ROOT\\AppID]\n", 0644), 0);
  EXPECT_EQ(MakeModule()->WinMain("quorSPTIService -Service"), S_OK) << err_.str();
  EXPECT_EQ(err_.str(), "quorSPTIService: The registry " + RegistryPath() +
                            " is damaged: line 1 is no registry header; it was kept as " + RegistryPath() +
                            ".damaged and is written anew\n");
  EXPECT_EQ(ReadFile(RegistryPath() + ".damaged"), "[HKEY_CLASSES_ROOT\\AppID]\n");
  EXPECT_EQ(Registry().GetValue(AppIdKey(), "LocalService"), "quorSPTIService");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableRegistry,
    ::testing::Values(StoreCase{"Garbage", Store::Garbage, platform::kErrorBadDatabase,
                                "is damaged: line 1 is no registry header", true},
                      StoreCase{"Truncated", Store::Truncated, platform::kErrorBadDatabase,
                                "is damaged: it ends in the middle of line <line>, cut short", true},
                      StoreCase{"Missing", Store::Missing, platform::kErrorFileNotFound, "does not exist", false},
                      StoreCase{"Folder", Store::Folder, 21, "is a folder, not a file", false}),
    CaseName());

}  // namespace
}  // namespace quor::testing
