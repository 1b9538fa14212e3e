/*
 * Tests weak callbacks, which wrap a function so it runs only while the object or flag it was
 * bound to still stands, and the UTF-8 to wide string conversions. Target derives from
 * SupportWeakCallback to hand out such callbacks; a WeakCallbackFlag does the same, and its Cancel
 * drops what it bound so far.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/base/callback.h"
#include "kit/base/framework_thread.h"
#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"

namespace {

class Target : public nbase::SupportWeakCallback {
 public:
  int hits = 0;
  bool Hit(int by) {
    hits += by;
    return true;
  }
};

TEST(WeakCallback, DoesNothingOnceItsObjectIsGone) {
  auto target = std::make_unique<Target>();
  Target* raw = target.get();
  // The lambda keeps a raw pointer; only the weak wrapper keeps it from reaching a freed Target.
  auto cb = target->ToWeakCallback([raw](int by) { return raw->Hit(by); });
  EXPECT_TRUE(cb(2));
  EXPECT_EQ(target->hits, 2);
  target.reset();
  EXPECT_TRUE(cb.Expired());
  EXPECT_FALSE(cb(3));  // answers "not handled" without touching the dead object
}

TEST(WeakCallback, ATaskPostedToAThreadIsDroppedWhenItsWindowDiedMeanwhile) {
  nbase::MessageLoop loop;
  auto target = std::make_unique<Target>();
  Target* raw = target.get();
  bool ran = false;
  // The comma runs both; the task is dropped because target is reset before the loop runs.
  loop.queue()->PostTask(target->ToWeakCallback([&ran, raw] { ran = true, raw->Hit(1); }));
  target.reset();
  loop.queue()->PostTask([] { nbase::PostQuitMessage(); });
  loop.Run();
  EXPECT_FALSE(ran);
}

TEST(WeakCallback, CancellingAFlagDropsEveryCallbackBoundSoFar) {
  nbase::WeakCallbackFlag flag;
  int calls = 0;
  auto before = flag.ToWeakCallback([&] { ++calls; });
  // Only before is cut off; after is bound once Cancel has run, so calls ends at 1.
  flag.Cancel();
  auto after = flag.ToWeakCallback([&] { ++calls; });
  before();
  after();
  EXPECT_EQ(calls, 1);
}

TEST(StringUtil, ConvertsBetweenUtf8AndWide) {
  struct Row {
    const char* name;
    std::string utf8;
    std::wstring wide;
  };
  const Row rows[] = {
      {"ascii", "OK", L"OK"},
      {"chinese", "\xE6\x8F\x90\xE7\xA4\xBA", L"\u63D0\u793A"},  // 提示
      {"outside the basic plane", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"empty", "", L""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(nbase::UTF8ToUTF16(row.utf8), row.wide) << row.name;
    EXPECT_EQ(nbase::UTF16ToUTF8(row.wide), row.utf8) << row.name;
  }
  // Broken input never throws and never swallows the text after it.
  EXPECT_EQ(nbase::UTF8ToUTF16("a\xE6\x8F" "b"), L"a\uFFFDb");
  EXPECT_EQ(nbase::UTF8ToUTF16("\xFF" "x"), L"\uFFFDx");
  EXPECT_EQ(nbase::UTF8ToUTF16("\xC0\x80"), L"\uFFFD");  // overlong NUL
}

}  // namespace
