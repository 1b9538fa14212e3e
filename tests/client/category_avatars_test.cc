#include "client/logic/category_avatars.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "webapi_fixture.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WebApiTest;
using test_support::WriteFile;

TEST(CategoryAvatarNames, TextAfterTheLastSlash) {
  EXPECT_EQ(getFileNameFromUrl("https://h/avatar/a.png"), "a.png");
  EXPECT_EQ(getFileNameFromUrl("https://h/avatar/"), "");
  EXPECT_EQ(getFileNameFromUrl("no-slash"), "");
  EXPECT_EQ(getFileNameFromUrl("https://h/a.png?x=1"), "a.png?x=1");
}

class CategoryAvatarsTest : public WebApiTest {
 protected:
  AvatarDownloadOptions options() const {
    AvatarDownloadOptions options;
    options.avatarDir = dir_.path() + "/resources/avartar/";  // made by the download
    options.caFile = server().caFile();
    return options;
  }
  std::set<std::string> folderEntries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(options().avatarDir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  static CategoryListResult categoriesWith(const std::vector<std::string>& avatars) {
    CategoryListResult result;
    for (const std::string& avatar : avatars) {
      MsgCategory category;
      category.avatar = avatar;
      result.categories.push_back(category);
    }
    return result;
  }

  TempDirectory dir_;
};

// Good pictures land in the folder; errors, cut transfers, other schemes and redirects to
// them leave the avatar empty and no file behind; names never leave the folder.
TEST_F(CategoryAvatarsTest, KeepsOnlyWholePicturesFetchedOverHttp) {
  const std::string avatar = server().baseUrl() + "/avatar/";
  const std::string dir = options().avatarDir;
  struct Case {
    std::string address;
    std::string expected;
  } cases[] = {
      {avatar + "notice.png", dir + "notice.png"},
      {avatar + "missing.png", ""},
      {avatar + "cut.png", ""},
      {"ftp://127.0.0.1:" + std::to_string(server().port()) + "/x.png", ""},
      {"file:///etc/hostname", ""},
      {server().baseUrl() + "/redirect?to=file:///etc/passwd", ""},
      {server().baseUrl() + "/redirect?to=" + avatar + "order.png&x=/order2.png", dir + "order2.png"},
      {avatar + "sub/", ""},
      {avatar + "..", ""},
      {avatar + "..\\..\\escape.png", dir + "escape.png"},
      {"", ""},
  };
  std::vector<std::string> addresses;
  for (const Case& row : cases) addresses.push_back(row.address);
  CategoryListResult result = categoriesWith(addresses);

  downloadCategoryAvatars(result, options());

  ASSERT_EQ(result.categories.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].address);
    EXPECT_EQ(result.categories[i].avatar, cases[i].expected);
  }
  EXPECT_EQ(folderEntries(), (std::set<std::string>{"notice.png", "order2.png", "escape.png"}));
  EXPECT_EQ(ReadFile(dir + "notice.png").substr(1, 3), "PNG");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/resources/escape.png"));
}

TEST_F(CategoryAvatarsTest, PicturesAlreadyPresentAreNotFetchedAgain) {
  const std::string dir = options().avatarDir;
  std::filesystem::create_directories(dir);
  WriteFile(dir + "notice.png", "kept");
  WriteFile(dir + "missing.png", "kept too");  // present wins even where the server has none
  CategoryListResult result =
      categoriesWith({server().baseUrl() + "/avatar/notice.png", server().baseUrl() + "/avatar/missing.png"});
  downloadCategoryAvatars(result, options());
  EXPECT_EQ(result.categories[0].avatar, dir + "notice.png");
  EXPECT_EQ(result.categories[1].avatar, dir + "missing.png");
  EXPECT_EQ(ReadFile(dir + "notice.png"), "kept");
}

}  // namespace
