/*
 * Checks DataProtector, which seals strings into base64 text with a key kept in a file. The tests
 * cover round trips, a key file of 32 bytes with mode 0600, no output repeated for equal input,
 * rejection of any text that does not decrypt with that key, no key created by reading,
 * ForCurrentUser's path under XDG_CONFIG_HOME, and a damaged key file left as it is.
 */
#include "platform/data_protector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/paths.h"
#include "support/temp_directory.h"

namespace {

using test_support::TempDirectory;

TEST(DataProtector, RoundTripsAndCreatesAPrivateKeyFile) {
  TempDirectory dir;
  // The kelvora subfolder does not exist in the fresh folder, so the first Protect has to create
  // it along with the key.
  platform::DataProtector protector(dir.File("kelvora/protect.key"));
  for (const std::string& plain : {std::string(), std::string("0123456789abcdef0123456789abcdef01234567"),
                                  std::string("密码 with\nnewline"), std::string(1000, 'x')}) {
    std::optional<std::string> sealed = protector.Protect(plain);
    ASSERT_TRUE(sealed.has_value());
    if (!plain.empty()) {
      // The plain text must not appear inside the sealed text.
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    // Only the standard base64 alphabet and padding may appear.
    EXPECT_EQ(sealed->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(protector.Unprotect(*sealed), plain);
  }
  struct stat info {};
  ASSERT_EQ(stat(protector.key_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  EXPECT_NE(protector.Protect("same"), protector.Protect("same"));  // a fresh nonce each time
}

TEST(DataProtector, AnythingThatDoesNotDecryptReadsAsEmpty) {
  TempDirectory dir;
  platform::DataProtector protector(dir.File("a/protect.key"));
  platform::DataProtector other_user(dir.File("b/protect.key"));
  std::string sealed = protector.Protect("digest").value();
  ASSERT_TRUE(other_user.Protect("x").has_value());

  std::string flipped = sealed;
  // The swap keeps every character in the base64 alphabet, so a rejection cannot come from
  // decoding alone.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  const std::pair<const char*, std::string> cases[] = {
      {"other key", sealed},
      {"edited", flipped},
      {"truncated", sealed.substr(0, sealed.size() - 4)},
      {"not base64", "this is not base64!"},
      {"old clear digest", "0123456789abcdef0123456789abcdef01234567"},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    // Only the "other key" case reads through the second key; every other case is read by the key
    // that sealed it.
    const platform::DataProtector& reader = std::string(name) == "other key" ? other_user : protector;
    EXPECT_FALSE(reader.Unprotect(text).has_value()) << name;
  }
}

TEST(DataProtector, ReadingNeverCreatesAKeyAndUserKeyFollowsXdgConfigHome) {
  TempDirectory dir;
  test_support::ScopedEnvironment config("XDG_CONFIG_HOME", dir.path().c_str());
  platform::DataProtector protector = platform::DataProtector::ForCurrentUser();
  EXPECT_EQ(protector.key_file(), dir.path() + "/kelvora/protect.key");
  // A failing read before any Protect must leave the key file absent.
  EXPECT_FALSE(protector.Unprotect("AAAA").has_value());
  EXPECT_FALSE(platform::FileExists(protector.key_file()));
  ASSERT_TRUE(protector.Protect("x").has_value());
  EXPECT_TRUE(platform::FileExists(protector.key_file()));
}

TEST(DataProtector, DamagedKeyFileIsNotReplaced) {
  TempDirectory dir;
  // Five bytes where the key file holds 32: Protect fails and keeps the file as it was.
  test_support::WriteFile(dir.File("protect.key"), "short");
  platform::DataProtector protector(dir.File("protect.key"));
  EXPECT_FALSE(protector.Protect("x").has_value());
  EXPECT_EQ(test_support::ReadFile(dir.File("protect.key")), "short");
}

}  // namespace
