/*
 * Tests the INI helpers against a config.ini written into a fresh TempDirectory for each test, so
 * no test sees another's file. Reading looks up the first section and first key that match without
 * regard to case, and trims the value and strips its quotes. Writing rewrites only the named key
 * and refuses text that would add lines, keys or sections. A failed write keeps the old file and
 * its mode and leaves no temporary beside it.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "support/temp_directory.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

// CRLF line ends throughout. A comment line and a key come before any section, "protocol" repeats
// "Protocol" in other case, "[ cache ]" pads its name, and [Server] appears twice so the second
// copy's HelpUri can be checked as unreachable.
const char kSample[] =
    "; settings\r\n"
    "top=before any section\r\n"
    "[Server]\r\n"
    "Protocol = https \r\n"
    "BaseApiUri=api.example.com/web.api?a=b=c\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "protocol=second copy\r\n"
    "[ cache ]\r\n"
    "userName=13800000000\r\n"
    "[Server]\r\n"
    "HelpUri=/in second section\r\n";

// name only labels a failing check; expected is compared with ReadIniString called with "default"
// as the fallback.
struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  const char* expected;
};

TEST(IniFileRead, FollowsWindowsProfileRules) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  WriteFile(path, kSample);
  // "protocol" finds "Protocol = https" before "protocol=second copy" because the match ignores
  // case and stops at the first hit. "Empty=" yields "" rather than the fallback.
  const ReadCase cases[] = {
      {"trimmed value", "Server", "Protocol", "https"},
      {"first match of a key wins", "Server", "protocol", "https"},
      {"case-insensitive section and key", "SERVER", "PROTOCOL", "https"},
      {"value keeps further = signs", "Server", "BaseApiUri", "api.example.com/web.api?a=b=c"},
      {"one pair of quotes is removed", "Server", "Quoted", "  spaced  "},
      {"single quotes too", "Server", "Single", "x"},
      {"empty value is not the default", "Server", "Empty", ""},
      {"section name trimmed", "Cache", "userName", "13800000000"},
      {"key before any section is invisible", "", "top", "default"},
      {"comment is no key", "Server", "; settings", "default"},
      {"later duplicate section is not searched", "Server", "HelpUri", "default"},
      {"missing key", "Server", "Nothing", "default"},
      {"missing section", "Upgrade", "checkUpdateInterval", "default"},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(platform::ReadIniString(path, c.section, c.key, "default"), c.expected) << c.name;
  }
  // A file that does not exist gives the fallback, not an error.
  EXPECT_EQ(platform::ReadIniString(dir.File("missing.ini"), "Server", "Protocol", "default"), "default");
}

TEST(IniFileRead, ReadsLongValuesAndBinaryGarbageWithoutHarm) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  std::string long_value(5000, 'v');
  // The [A] header follows a UTF-8 byte order mark and the value is 5000 characters long. Section
  // B holds only non-text bytes, so it has no key "x" and the read falls back to "d".
  WriteFile(path, std::string("\xEF\xBB\xBF[A]\nlong=") + long_value + "\n[B]\n\x01\x02\xff\x00=\x00\n");
  EXPECT_EQ(platform::ReadIniString(path, "A", "long", ""), long_value);
  EXPECT_EQ(platform::ReadIniString(path, "B", "x", "d"), "d");
}

TEST(IniFileRead, IntegersTakeLeadingDigits) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  WriteFile(path,
            "[N]\nplain=42\nsigned=-17\nplus=+5\ntrailing=12abc\nletters=abc\nempty=\nbig=9999999999\n"
            "huge=99999999999999999999999\nneg_huge=-99999999999999999999999\nspaced=  7\n");
  // A sign and leading blanks are accepted and digits are read up to the first other character:
  // "12abc" gives 12, and no digits gives 0, not the fallback. Values past the int64 range clamp
  // to INT64_MAX or INT64_MIN; only a missing key gives -3.
  const std::pair<const char*, int64_t> cases[] = {
      {"plain", 42},        {"signed", -17},
      {"plus", 5},          {"trailing", 12},
      {"letters", 0},       {"empty", 0},
      {"big", 9999999999},  {"huge", INT64_MAX},
      {"neg_huge", INT64_MIN}, {"spaced", 7},
      {"missing", -3},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(platform::ReadIniInt(path, "N", key, -3), expected) << key;
}

// before is nullptr when no file exists yet; after is the file's exact expected content.
struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST(IniFileWrite, ChangesOnlyTheKeyItWrites) {
  // A key that matches without regard to case is rewritten with the caller's spelling, and CRLF
  // ends are kept. A new key goes after the section's last non-blank line. A file with no final
  // line end gets one before a new section is appended.
  const WriteCase cases[] = {
      {"new file", nullptr, "Cache", "userName", "u", "[Cache]\nuserName=u\n"},
      {"replace in place, keep comments and other keys", "; note\r\n[Cache]\r\nA=1\r\nuserName=old\r\nB=2\r\n",
       "cache", "USERNAME", "new", "; note\r\n[Cache]\r\nA=1\r\nUSERNAME=new\r\nB=2\r\n"},
      {"add key after the section's last line, before blank lines", "[Cache]\nA=1\n\n[Server]\nX=y\n", "Cache",
       "B", "2", "[Cache]\nA=1\nB=2\n\n[Server]\nX=y\n"},
      {"add section at the end, file without final line end", "[Server]\nX=y", "Setting", "on", "True",
       "[Server]\nX=y\n[Setting]\non=True\n"},
      {"value with = and spaces is written as given", "[S]\n", "S", "k", "a = b ", "[S]\nk=a = b \n"},
  };
  for (const WriteCase& c : cases) {
    TempDirectory dir;
    std::string path = dir.File("config.ini");
    if (c.before != nullptr) WriteFile(path, c.before);
    ASSERT_TRUE(platform::WriteIniString(path, c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
}

// Each call is refused: a line break in the value, '=' in the key, ']' in the section, an empty
// key. The batch fails as a whole, so its valid "ok" entry is not written either.
TEST(IniFileWrite, RefusesTextThatWouldBreakTheFile) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  WriteFile(path, "[Cache]\nuserName=a\n");
  EXPECT_FALSE(platform::WriteIniString(path, "Cache", "userName", "x\n[Server]\nBaseDomain=evil.com"));
  EXPECT_FALSE(platform::WriteIniString(path, "Cache", "a=b", "x"));
  EXPECT_FALSE(platform::WriteIniString(path, "Ca]che", "k", "x"));
  EXPECT_FALSE(platform::WriteIniEntries(path, {{"Cache", "ok", "1"}, {"Cache", "", "2"}}));
  EXPECT_EQ(ReadFile(path), "[Cache]\nuserName=a\n");
}

TEST(IniFileWrite, FailedWriteLeavesOldFileAndNoTemporaryFile) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  const std::string original = "[Cache]\nuserName=a\n";
  WriteFile(path, original);

  // A file-size limit makes the write itself fail, whoever runs the test.
  struct rlimit previous {};
  // A 32-byte file-size limit is far below the 200-byte value, so the write fails. SIGXFSZ is
  // ignored so the process is not killed and the write reports an error instead.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = platform::WriteIniString(path, "Cache", "password", std::string(200, 'p'));
  // Limit and handler are restored before any check, so later writes are not cut short.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), original);
  // One entry means only config.ini remains and no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  // A path whose folder is missing, or that names a folder, is refused as well.
  EXPECT_FALSE(platform::WriteIniString(dir.File("no/such/config.ini"), "A", "b", "c"));
  // The directory path itself names a folder, not a file.
  EXPECT_FALSE(platform::WriteIniString(dir.path(), "A", "b", "c"));
}

TEST(IniFileWrite, KeepsTheModeOfAnExistingFile) {
  TempDirectory dir;
  std::string path = dir.File("config.ini");
  WriteFile(path, "[A]\n");
  // Mode 0600 is set before the write; finding it unchanged afterwards shows the new file takes
  // the old one's mode.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(platform::WriteIniString(path, "A", "b", "c"));
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
