// Page calls from a real page in a browser control, through the web-process extension,
// the engine layer's origin gate and the control's bridge.

#include <algorithm>
#include <string>
#include <vector>

#include "browser/browser_fixture.h"
#include "browser/browser_threads.h"
#include "browser/cef_manager.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"
#include "kit/base/thread_manager.h"

namespace browser_test {
namespace {

// A page that runs `calls` once loaded; each answer is appended to the title.
std::string CallingPage(const std::string& calls) {
  return "<html><head><meta charset='utf-8'><title>start</title></head><body><script>"
         "var answers = [];"
         "function report(tag) { return function (error, result) {"
         "  answers.push(tag + ':' + error + ':' + JSON.stringify(result));"
         "  document.title = 'answers ' + answers.join(' | '); }; }" +
         calls + "</script></body></html>";
}

class PageBridgeTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    if (IsSkipped()) return;
    ui_comp::CefManager::GetInstance()->SetWebAppOrigin(app_.Url("/"));
  }

  // Opens a control whose native functions are registered once its browser exists,
  // loads `url` and waits for `count` answers in the title.
  std::wstring AnswersOf(const std::string& url, size_t count) {
    auto* form = ui::MakeWindow<BrowserForm>();
    EXPECT_TRUE(form->Create(nullptr, L"页面", {}));
    ui_comp::CefNativeControl* control = form->browser();
    std::wstring title;
    control->SetTitleChangeCallback([&title](const std::wstring& t) { title = t; });
    control->SetAfterCreatedCallback([this, control](CefRefPtr<CefBrowser>) {
      control->RegisterCppFunction(L"echo", [this](const std::string& params, ui_comp::ReplyCallback reply) {
        ran_on_ui_thread_.push_back(nbase::ThreadManager::IsOnThread(ui_comp::kThreadUI));
        reply(false, params);
      });
      control->RegisterCppFunction(L"who", [](const std::string&, ui_comp::ReplyCallback reply) {
        reply(false, "{\"by\":\"browser\"}");
      });
      control->RegisterCppFunction(L"who", [](const std::string&, ui_comp::ReplyCallback reply) {
        reply(false, "{\"by\":\"any\"}");
      }, true);
      control->RegisterCppFunction(L"shared", [](const std::string&, ui_comp::ReplyCallback reply) {
        reply(false, "{\"by\":\"any\"}");
      }, true);
      // A second registration under a taken name keeps the first.
      second_registration_ = control->RegisterCppFunction(L"echo", [](const std::string&, ui_comp::ReplyCallback reply) {
        reply(true, "{}");
      });
    });
    control->LoadURL(url);  // deferred until the browser exists
    form->ShowWindow();
    PumpUntil([&] {
      return std::count(title.begin(), title.end(), L'|') + 1 >= static_cast<long>(count) &&
             title.rfind(L"answers", 0) == 0;
    });
    return title;
  }

  test_support::LoopbackHttpServer app_;
  std::vector<bool> ran_on_ui_thread_;
  bool second_registration_ = true;
};

KELVORA_TEST_TIER(PageBridgeTest, kX);

TEST_F(PageBridgeTest, RegisteredFunctionsAnswerAndUnknownNamesGetTheError) {
  app_.AddPage("/calls", CallingPage(
      "CefWebInstance.call('echo', {a: 1, b: '中文'}, report('echo'));"
      "CefWebInstance.call('who', report('who'));"
      "CefWebInstance.call('shared', report('shared'));"
      "CefWebInstance.call('nothing', {}, report('nothing'));"));
  const std::wstring title = AnswersOf(app_.Url("/calls"), 4);
  // Answers arrive in any order; each must be there exactly as the page saw it.
  EXPECT_NE(title.find(L"echo:false:{\"a\":1,\"b\":\"中文\"}"), std::wstring::npos) << title;
  EXPECT_NE(title.find(L"who:false:{\"by\":\"browser\"}"), std::wstring::npos) << title;
  EXPECT_NE(title.find(L"shared:false:{\"by\":\"any\"}"), std::wstring::npos) << title;
  EXPECT_NE(title.find(L"nothing:true:{\"message\":\"Function does not exist.\"}"), std::wstring::npos) << title;
  EXPECT_EQ(ran_on_ui_thread_, std::vector<bool>{true});
  EXPECT_FALSE(second_registration_);
}

TEST_F(PageBridgeTest, PageOfAnotherPortIsRefused) {
  test_support::LoopbackHttpServer foreign;  // same host, other port: another origin
  foreign.AddPage("/calls", CallingPage("CefWebInstance.call('echo', {}, report('echo'));"));
  const std::wstring title = AnswersOf(foreign.Url("/calls"), 1);
  EXPECT_EQ(title, L"answers echo:true:{\"message\":\"Caller not allowed.\"}");
  EXPECT_TRUE(ran_on_ui_thread_.empty());
}

}  // namespace
}  // namespace browser_test
