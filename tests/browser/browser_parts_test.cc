// The parts that need no page: address helpers, the engine folder, switches, the
// callback list, registration rules, and the handler's own answers without a delegate.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "browser/browser_handler.h"
#include "browser/cef_control_base.h"
#include "browser/cef_dir.h"
#include "browser/cef_js_bridge.h"
#include "browser/cef_manager.h"
#include "browser/client_app.h"
#include "browser/page_check.h"
#include "browser/unregisted_callback_list.h"
#include "browser/web_address.h"

namespace browser_test {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
  const struct {
    const char* url;
    bool web;
  } rows[] = {
      {"http://127.0.0.1:8080/a", true}, {"HTTPS://example.com", true}, {"about:blank", false},
      {"data:text/html,x", false},       {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"", false},                       {"http://", false},            {"ftp://example.com/", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ui_comp::IsWebAddress(row.url), row.web) << row.url;
}

// Everything from the first "#" onward is cut, later "#" signs included. A string with no "#"
// comes back whole, and one that starts with "#" comes back empty.
TEST(StripUrlFragment, CutsAtTheFirstNumberSign) {
  EXPECT_EQ(ui_comp::CefControlBase::StripUrlFragment("https://a/b#c#d"), "https://a/b");
  EXPECT_EQ(ui_comp::CefControlBase::StripUrlFragment("https://a/b"), "https://a/b");
  EXPECT_EQ(ui_comp::CefControlBase::StripUrlFragment("#x"), "");
}

TEST(CefManagerFolder, EngineFolderMustBeAFolder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("browser_cefdir_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The prefix ends in "/" because FindCefDir appends "cef" to it as given, so a hit is prefix +
  // "cef". A missing entry and a plain file named cef both give an empty string.
  const std::string prefix = dir.string() + "/";
  EXPECT_EQ(ui_comp::FindCefDir(prefix), "");
  std::ofstream(dir / "cef") << "not a folder";
  EXPECT_EQ(ui_comp::FindCefDir(prefix), "");
  fs::remove(dir / "cef");
  fs::create_directories(dir / "cef");
  EXPECT_EQ(ui_comp::FindCefDir(prefix), prefix + "cef");
  fs::remove_all(dir);

  // PathWithCefDir puts the engine folder in front of a colon-separated search list. With a null
  // list the folder stands alone, with no trailing colon.
  EXPECT_EQ(ui_comp::PathWithCefDir("/opt/k/cef", "/usr/bin:/bin"), "/opt/k/cef:/usr/bin:/bin");
  EXPECT_EQ(ui_comp::PathWithCefDir("/opt/k/cef", nullptr), "/opt/k/cef");
}

// An empty process type is the browser process. It gets exactly these five switches in this order,
// the flash version with its value, while a "renderer" command line is left with none.
TEST(ClientApp, BrowserProcessGetsTheSwitchesOnceAndOthersNone) {
  CefRefPtr<ui_comp::ClientApp> app(new ui_comp::ClientApp());
  CefRefPtr<CefCommandLine> browser = CefCommandLine::CreateCommandLine();
  app->OnBeforeCommandLineProcessing(CefString(), browser);
  const std::vector<CefString> expected{"ppapi-flash-version", "ppapi-flash-path", "process-per-site",
                                        "disable-gpu", "disable-gpu-compositing"};
  EXPECT_EQ(browser->GetSwitchNames(), expected);
  EXPECT_EQ(browser->GetSwitchValue("ppapi-flash-version"), CefString("20.0.0.228"));
  CefRefPtr<CefCommandLine> renderer = CefCommandLine::CreateCommandLine();
  app->OnBeforeCommandLineProcessing("renderer", renderer);
  EXPECT_TRUE(renderer->GetSwitchNames().empty());
  // Even with a null registrar the cookie-enabled schemes are recorded: http and https, and
  // nothing else.
  app->OnRegisterCustomSchemes(nullptr);
  EXPECT_EQ(app->cookieable_schemes(), (std::vector<CefString>{"http", "https"}));
}

// A page check asked for while the engine does not run is none, and counts as no browser:
// a quit that waits for every browser to close still comes.
TEST(PageCheckAlone, WithoutTheEngineIsNoneAndLeavesTheBrowserCountAsItWas) {
  ui_comp::CefManager* manager = ui_comp::CefManager::GetInstance();
  // The count is read first because other tests in the process may have left browsers counted; the
  // check is only that Start adds none.
  const int before = manager->GetBrowserCount();
  bool done = false;
  // Without the engine, Start returns null at once and never runs the callback, so done stays
  // false.
  EXPECT_EQ(ui_comp::PageCheck::Start([&](bool, const std::string&) { done = true; }), nullptr);
  EXPECT_EQ(manager->GetBrowserCount(), before);
  EXPECT_FALSE(done);
}

TEST(UnregistedCallbackList, RemovingClosureTakesOnlyItsEntryAndOutlivesTheList) {
  std::function<void()> remove_second;
  std::vector<int> ran;
  {
    ui_comp::UnregistedCallbackList<std::function<void()>> list;
    list.AddCallback([&] { ran.push_back(1); });
    remove_second = list.AddCallback([&] { ran.push_back(2); });
    list.AddCallback([&] { ran.push_back(3); });
    // Removing the second entry leaves the first and third, which still run in the order they were
    // added.
    remove_second();
    list.RunAll();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  }
  remove_second();  // the list is gone: nothing happens
}

// --- the handler without a delegate ---

class FakeMenuModel : public CefMenuModel {
 public:
  // Entries are kept in items in insertion order, with separators stored as id -1 and an empty
  // label, which is what the tests check for. Remove, RemoveAt and GetIndexOf always refuse, and
  // every entry reports the command type.
  struct Item {
    int id;
    std::string label;
  };
  bool Clear() override { items.clear(); return true; }
  std::size_t GetCount() override { return items.size(); }
  bool AddSeparator() override { items.push_back({-1, ""}); return true; }
  bool AddItem(int id, const CefString& label) override { items.push_back({id, label.ToString()}); return true; }
  bool InsertSeparatorAt(std::size_t i) override { items.insert(items.begin() + i, {-1, ""}); return true; }
  bool InsertItemAt(std::size_t i, int id, const CefString& label) override {
    items.insert(items.begin() + i, {id, label.ToString()});
    return true;
  }
  bool Remove(int) override { return false; }
  bool RemoveAt(std::size_t) override { return false; }
  int GetIndexOf(int) override { return -1; }
  int GetCommandIdAt(std::size_t i) override { return items[i].id; }
  CefString GetLabelAt(std::size_t i) override { return items[i].label; }
  MenuItemType GetTypeAt(std::size_t) override { return MENUITEMTYPE_COMMAND; }
  std::vector<Item> items;

 private:
  IMPLEMENT_REFCOUNTING(FakeMenuModel);
};

class FakeParams : public CefContextMenuParams {
 public:
  // Only the type flags and the media type come from the test. Coordinates are 0, every address is
  // empty and the node is never editable.
  FakeParams(int flags, MediaType media) : flags_(flags), media_(media) {}
  int GetXCoord() override { return 0; }
  int GetYCoord() override { return 0; }
  TypeFlags GetTypeFlags() override { return static_cast<TypeFlags>(flags_); }
  CefString GetLinkUrl() override { return {}; }
  CefString GetSourceUrl() override { return {}; }
  CefString GetPageUrl() override { return {}; }
  CefString GetFrameUrl() override { return {}; }
  MediaType GetMediaType() override { return media_; }
  bool IsEditable() override { return false; }

 private:
  int flags_;
  MediaType media_;
  IMPLEMENT_REFCOUNTING(FakeParams);
};

TEST(BrowserHandlerAlone, ContextMenusWithoutDelegate) {
  CefRefPtr<ui_comp::BrowserHandler> handler(new ui_comp::BrowserHandler());
  // An image gets the image menu; with no delegate it is kept (it is not a page menu).
  CefRefPtr<FakeMenuModel> image(new FakeMenuModel());
  image->AddItem(MENU_ID_BACK, "back");
  // Browser and frame are null, so the menu is decided from the params and the model alone.
  handler->OnBeforeContextMenu(nullptr, nullptr, new FakeParams(CM_TYPEFLAG_MEDIA, CM_MEDIATYPE_IMAGE), image);
  // Four entries: the two image commands with their labels and ids, a separator (id -1), and last
  // an entry checked only by its id.
  ASSERT_EQ(image->items.size(), 4u);
  EXPECT_EQ(image->items[0].label, "复制图片");
  EXPECT_EQ(image->items[0].id, 26500);
  EXPECT_EQ(image->items[1].label, "图片另存为...");
  EXPECT_EQ(image->items[1].id, 26501);
  EXPECT_EQ(image->items[2].id, -1);
  EXPECT_EQ(image->items[3].id, 131);
  // A video gets no image menu; a page menu is emptied when nobody adds to it.
  CefRefPtr<FakeMenuModel> video(new FakeMenuModel());
  video->AddItem(MENU_ID_BACK, "back");
  handler->OnBeforeContextMenu(nullptr, nullptr, new FakeParams(CM_TYPEFLAG_MEDIA, CM_MEDIATYPE_VIDEO), video);
  // A video is media too, but its menu is left exactly as it came, with one entry.
  EXPECT_EQ(video->items.size(), 1u);
  CefRefPtr<FakeMenuModel> page(new FakeMenuModel());
  page->AddItem(MENU_ID_BACK, "back");
  handler->OnBeforeContextMenu(nullptr, nullptr, new FakeParams(CM_TYPEFLAG_PAGE, CM_MEDIATYPE_NONE), page);
  EXPECT_EQ(page->items.size(), 0u);
}

class FakeRequestCallback : public CefRequestCallback {
 public:
  void Continue(bool allow) override { answers.push_back(allow); }
  void Cancel() override {}
  std::vector<bool> answers;

 private:
  IMPLEMENT_REFCOUNTING(FakeRequestCallback);
};

TEST(BrowserHandlerAlone, QuotaAndMessagesAnswers) {
  CefRefPtr<ui_comp::BrowserHandler> handler(new ui_comp::BrowserHandler());
  CefRefPtr<FakeRequestCallback> quota(new FakeRequestCallback());
  // 20971520 bytes (20 MiB) is granted and one byte more is refused. Both calls still return true,
  // and each answer goes through the callback.
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "https://a", 20971520, quota));
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "https://a", 20971521, quota));
  EXPECT_EQ(quota->answers, (std::vector<bool>{true, false}));

  // Page messages arrive typed (names the catalogue does not hold are dropped by the
  // engine layer's gate): a call without a delegate and a focus change are handled.
  EXPECT_TRUE(handler->OnPageMessage(nullptr, nullptr, cef_protocol::CallCppFunction{"f", "{}", 1, true}));
  EXPECT_TRUE(handler->OnPageMessage(nullptr, nullptr, cef_protocol::FocusedNodeChanged{true}));
  EXPECT_TRUE(handler->IsEditableFocused());
  EXPECT_TRUE(handler->OnPageMessage(nullptr, nullptr, cef_protocol::FocusedNodeChanged{false}));
  EXPECT_FALSE(handler->IsEditableFocused());
}

TEST(CefJSBridgeAlone, RegistrationKeepsTheFirstFunctionPerTarget) {
  ui_comp::CefJSBridge bridge;
  auto noop = [](const std::string&, ui_comp::ReplyCallback) {};
  // Both registrations of "f" name the same null target, so the second is refused and the first
  // function stays; "g" is a new name and is accepted.
  EXPECT_TRUE(bridge.RegisterCppFunction("f", noop, nullptr));
  EXPECT_FALSE(bridge.RegisterCppFunction("f", noop, nullptr));
  EXPECT_TRUE(bridge.RegisterCppFunction("g", noop, nullptr));
}

}  // namespace
}  // namespace browser_test
