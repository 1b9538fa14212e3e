/*
 * Tests GetFileMd5 and the incremental Md5Digest. Short inputs are checked against fixed hex
 * digests; inputs of 1024 bytes, 1025 bytes and just over a megabyte are checked against the
 * md5sum tool's digest of the same file. A path that cannot be read must leave the output string
 * as it was. Reading the hex text in the middle of a digest must not end that digest.
 */
#include "novasel/modules/logic/file_md5.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace novasel {
namespace {

using novasel_test::TempDir;
using novasel_test::Md5sum;
using novasel_test::WriteFile;

TEST(GetFileMd5, MatchesKnownDigestsAcrossBlockBoundaries) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // empty: ask md5sum
  };
  const Case cases[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"one block", std::string(1024, 'x'), ""},
      {"block and a byte", std::string(1025, 'y'), ""},
      {"binary megabyte", std::string(1 << 20, '\0') + "\xff\x01", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "file";
    WriteFile(path, c.content);
    // Cases with no fixed digest take their expected value from md5sum run on the same file, so
    // the comparison never relies only on the code under test.
    const std::string expected = c.expected.empty() ? Md5sum(path) : c.expected;
    // A digest is 32 hex characters, so this catches an md5sum run that failed and returned
    // nothing before it could make the comparison meaningless.
    ASSERT_EQ(expected.size(), 32u);
    std::string digest;
    ASSERT_TRUE(GetFileMd5(path, digest));
    EXPECT_EQ(digest, expected);
  }
}

TEST(GetFileMd5, NoDigestForMissingFileOrFolder) {
  TempDir dir;
  for (const std::string& path : {dir / "missing", dir.path()}) {
    SCOPED_TRACE(path);
    // Preset so the test can prove that a failed call writes nothing into the output.
    std::string digest = "unchanged";
    EXPECT_FALSE(GetFileMd5(path, digest));
    EXPECT_EQ(digest, "unchanged");
  }
}

TEST(Md5Digest, TextIsRepeatableAndInputMayFollowIt) {
  Md5Digest digest;
  digest.Update(reinterpret_cast<const unsigned char*>("ab"), 2);
  // Reading the text after "ab" must not finish the digest: a second read gives the same text, and
  // adding "c" then gives the digest of "abc" from the first test.
  const std::string partial = digest.ToHexString();
  EXPECT_EQ(digest.ToHexString(), partial);
  digest.Update(reinterpret_cast<const unsigned char*>("c"), 1);
  EXPECT_EQ(digest.ToHexString(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace novasel
