/*
 * Tests the shared utility helpers: the executable folder, file existence checks, UTF-8 to wide
 * conversion, INI reading, the caption text, and the write callbacks that fill a string or a
 * download file. Each test checks results against temporary files or fixed inputs.
 */
#include "publib/common/utility/utilcommonapi.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_directory.h"

namespace {

using test_support::TempDirectory;
using test_support::WriteFile;

TEST(ExeDir, IsTheProgramsFolderWithATrailingSlash) {
  // The folder must match the platform's executable directory after conversion, end in '/', and
  // contain the utility_tests binary.
  EXPECT_EQ(util::getExeDir(), util::fromUtf8(platform::ExecutableDirectory()));
  EXPECT_EQ(util::getExeDir().back(), L'/');
  EXPECT_TRUE(util::isFileExist(util::getExeDir() + L"utility_tests"));
}

TEST(IsFileExist, FilesAndFoldersExistMissingAndNullDoNot) {
  TempDirectory dir;
  WriteFile(dir.File("文件.txt"), "x");
  EXPECT_TRUE(util::isFileExist(util::fromUtf8(dir.File("文件.txt"))));
  EXPECT_TRUE(util::isFileExist(util::fromUtf8(dir.path())));
  EXPECT_FALSE(util::isFileExist(util::fromUtf8(dir.File("missing"))));
  // A null path reports false.
  EXPECT_FALSE(util::isFileExist(static_cast<const wchar_t*>(nullptr)));
}

TEST(TextConversion, RoundTripsAndReplacesInvalidInput) {
  // The samples cover empty input, CJK text, a four-byte emoji, and an embedded NUL kept by the
  // explicit length of 10.
  const std::string samples[] = {"", "plain", "提示", "emoji \xF0\x9F\x98\x80 end", std::string("nul\0inside", 10)};
  for (const std::string& sample : samples) EXPECT_EQ(util::toUtf8(util::fromUtf8(sample)), sample) << sample;
  EXPECT_EQ(util::fromUtf8("提示"), L"\u63d0\u793a");
  // The invalid byte 0xFF becomes U+FFFD, and the bytes around it are kept.
  EXPECT_EQ(util::fromUtf8("a\xff" "b"), L"a\uFFFDb");
  // A lone high surrogate becomes EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(util::toUtf8(std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(util::toWide("v1.2.3"), L"v1.2.3");
}

TEST(ReadIni, BooleansAndTextsWithDefaultsAndLimit) {
  TempDirectory dir;
  std::wstring path = util::fromUtf8(dir.File("config.ini"));
  std::string long_value(300, 'a');
  // The 'z' sits at index 253, so a value cut to 254 characters ends on it.
  long_value[253] = 'z';
  WriteFile(dir.File("config.ini"), "[Cache]\nA=True\nB=true\nC=TRUE\nD=1\nE=\nname=  张三  \nlong=" + long_value + "\n");

  // Each tuple holds a key, a fallback and the expected result. Only True and true read as true;
  // TRUE, 1 and empty read as false even with a true fallback, and a missing key returns the
  // fallback.
  const std::tuple<const wchar_t*, bool, bool> bools[] = {
      {L"A", false, true},  {L"B", false, true},  {L"C", true, false},
      {L"D", true, false},  {L"E", true, false},  {L"missing", true, true},
      {L"missing", false, false},
  };
  for (const auto& [key, fallback, expected] : bools) {
    EXPECT_EQ(readIniBool(path, L"Cache", key, fallback), expected) << util::toUtf8(key);
  }
  EXPECT_FALSE(readIniBool(L"/no/such/file.ini", L"Cache", L"A", false));

  // Section and key match regardless of case, and the value is trimmed of spaces.
  EXPECT_EQ(readIniString(path, L"cache", L"NAME", L"d"), L"张三");
  std::wstring limited = readIniString(path, L"Cache", L"long", L"");
  EXPECT_EQ(limited.size(), 254u);
  EXPECT_EQ(limited.back(), L'z');
  EXPECT_EQ(readIniString(path, L"Cache", L"missing", L"默认"), L"默认");
}

TEST(CaptionText, EmptyWithoutChineseIni) {
  // The test binaries live outside the installation folder, which has no chinese.ini.
  ASSERT_FALSE(util::isFileExist(util::getExeDir() + L"chinese.ini"));
  EXPECT_EQ(util::getCaptionText(), L"");
}

TEST(WriteCallbacks, StringTargetTakesEverythingAndRefusesNoTarget) {
  std::string body;
  char data[] = "abcdef";
  EXPECT_EQ(writeToString(data, 1, 3, &body), 3u);
  EXPECT_EQ(writeToString(data + 3, 1, 3, &body), 3u);
  EXPECT_EQ(body, "abcdef");
  // With no target, the callback returns (size_t)-1 instead of the byte count.
  EXPECT_EQ(writeToString(data, 1, 3, nullptr), static_cast<size_t>(-1));
}

TEST(WriteCallbacks, FileTargetOpensOnFirstDataOnly) {
  TempDirectory dir;
  DownloadTarget target{dir.File("package.zip"), nullptr};
  // The file is not created until data arrives.
  EXPECT_FALSE(util::isFileExist(util::fromUtf8(target.path)));  // no data yet, no file
  char data[] = "PK\x03\x04";
  EXPECT_EQ(writeToFile(data, 1, 4, &target), 4u);
  EXPECT_EQ(writeToFile(data, 1, 4, &target), 4u);
  // Resetting the handle closes the file before it is read back.
  target.file.reset();
  EXPECT_EQ(test_support::ReadFile(target.path), std::string("PK\x03\x04PK\x03\x04", 8));

  DownloadTarget unwritable{dir.File("no/such/folder/file"), nullptr};
  // If the folder does not exist, the callback returns -1 and the handle stays null.
  EXPECT_EQ(writeToFile(data, 1, 4, &unwritable), static_cast<size_t>(-1));
  EXPECT_EQ(unwritable.file, nullptr);
}

}  // namespace
