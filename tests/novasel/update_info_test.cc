/*
 * Checks how ParseCommand fills an UpdateInfo from a JSON object given on the command line. It is
 * tried on a pretty-printed object, on whatever EncodeCommand writes, and on a table of texts that
 * must be accepted or rejected. It also checks that a second UpdaterMutex on the same folder
 * cannot enter until the first one leaves.
 */
#include "novasel/main/update_info.h"

#include "novasel/main/single_instance.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace novasel {
namespace {

TEST(ParseCommand, ReadsTheClientsStyledObject) {
  UpdateInfo info;
  ASSERT_TRUE(ParseCommand(R"({
   "desc" : "修复若干问题",
   "downloadUrl" : "https://example.test/kelvora.zip",
   "forceUpgrade" : true,
   "md5" : "0123456789abcdef0123456789abcdef",
   "version" : "120",
   "versionName" : "1.2.0"
})",
                           info));
  EXPECT_EQ(info.downloadUrl, "https://example.test/kelvora.zip");
  EXPECT_EQ(info.md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(info.version, "120");
  EXPECT_EQ(info.versionName, "1.2.0");
  EXPECT_EQ(info.desc, "修复若干问题");
  EXPECT_TRUE(info.forceUpgrade);
}

// What the client writes is what the updater reads: every value survives the trip,
// whatever characters the web API put in it.
TEST(ParseCommand, ReadsBackWhatEncodeCommandWrites) {
  // Between them, the three offers carry non-ASCII text, quotes, ampersands, backslashes, newlines
  // and tabs, empty fields, and control bytes. The (pointer, 11) constructor takes all eleven
  // bytes of the literal, including the embedded NUL and the closing one, where the plain const
  // char* constructor would stop at the first.
  const UpdateInfo offers[] = {
      {"https://example.test/a.zip", "0123456789abcdef0123456789abcdef", "1040601", "1.4.6.1", "说明", true},
      {"http://127.0.0.1:8080/p?x=\"1\"&y=2", "", "", "", "line 1\nline 2\t\\ end", false},
      {"", "m", "v", "n", std::string("nul\0inside", 11) + "\x01", false},
  };
  for (const UpdateInfo& offer : offers) {
    UpdateInfo read;
    // Starting from the opposite flag means a matching forceUpgrade proves the parser wrote it,
    // rather than left the default in place.
    read.forceUpgrade = !offer.forceUpgrade;
    // On failure the encoded text is printed, so the offending escape can be seen.
    ASSERT_TRUE(ParseCommand(EncodeCommand(offer), read)) << EncodeCommand(offer);
    EXPECT_EQ(read.downloadUrl, offer.downloadUrl);
    EXPECT_EQ(read.md5, offer.md5);
    EXPECT_EQ(read.version, offer.version);
    EXPECT_EQ(read.versionName, offer.versionName);
    EXPECT_EQ(read.desc, offer.desc);
    EXPECT_EQ(read.forceUpgrade, offer.forceUpgrade);
  }
}

TEST(ParseCommand, AcceptedAndRejectedCommandLines) {
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
    bool force;
    const char* version;
  };
  // Rejected are a text that is not one whole JSON object and a known key with the wrong type.
  // Accepted are forceUpgrade 1 (true) and null (false), a numeric version read as its decimal
  // text, words after the closing brace, unknown keys, and any key order.
  const Case cases[] = {
      {"empty", "", false, false, ""},
      {"root array", R"(["downloadUrl"])", false, false, ""},
      {"bare string", R"("x")", false, false, ""},
      {"bare number", "12", false, false, ""},
      {"comment in front", R"(// c
{"downloadUrl":"u"})", false, false, ""},
      {"truncated", R"({"downloadUrl":"u")", false, false, ""},
      {"force as string", R"({"forceUpgrade":"true"})", false, false, ""},
      {"desc as object", R"({"desc":{"a":1}})", false, false, ""},
      {"url as array", R"({"downloadUrl":[1]})", false, false, ""},
      {"only url", R"({"downloadUrl":"u"})", true, false, ""},
      {"force as 1", R"({"forceUpgrade":1})", true, true, ""},
      {"force null", R"({"forceUpgrade":null})", true, false, ""},
      {"version as number", R"({"version":120})", true, false, "120"},
      {"text after object", R"({"version":"7"} trailing words)", true, false, "7"},
      {"other keys and order", R"({"extra":[1,2],"version":"3","downloadUrl":"u"})", true,
       false, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateInfo info;
    EXPECT_EQ(ParseCommand(c.text, info), c.accepted);
    // Fields are checked only for accepted texts; for rejected ones the test asserts nothing about
    // info.
    if (c.accepted) {
      EXPECT_EQ(info.forceUpgrade, c.force);
      EXPECT_EQ(info.version, c.version);
    }
  }
}

TEST(UpdaterMutex, OneInstanceAtATime) {
  novasel_test::TempDir dir;
  // Both mutexes name the same folder, so they compete for one lock: second fails while first
  // holds it and succeeds once first has left.
  UpdaterMutex first(dir.path());
  UpdaterMutex second(dir.path());
  ASSERT_TRUE(first.Enter());
  EXPECT_FALSE(second.Enter());
  EXPECT_FALSE(second.held());
  first.Leave();
  EXPECT_TRUE(second.Enter());
}

}  // namespace
}  // namespace novasel
