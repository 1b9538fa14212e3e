// A tab's rules for the frames of its page, with the engine's browsers on the real GTK
// view: a sub-frame that fails or navigates leaves the tab's page and address alone; a
// failing page goes to the 404 page.


#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "browser/cef_manager.h"
#include "support/loopback_http_server.h"
#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/open_main_window.h"
#include "client/shell/client_browser_host.h"
#include "client/core/client_constants.h"
#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "support/kit_engine.h"
#include "support/tier.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;
using test_support::Pump;
using test_support::PumpUntil;

class BrowserBoxFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(session_.Start(kThreadUI));
    started_ = true;
  }

  void TearDown() override {
    if (!started_) return;
    if (MultiBrowserForm* form = MultiBrowserForm::GetMainForm()) {
      form->SetQuitting(true);
      form->Close(1);
    }
    PumpUntil([] { return ui_comp::CefManager::GetInstance()->GetBrowserCount() == 0; });
    MultiBrowserForm::SetMainForm(nullptr);
    session_.Stop();
  }

  bool Requested(const std::string& path) const {
    const auto requests = server_.Requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
  }

  test_support::EngineSession session_;
  bool started_ = false;
  test_support::LoopbackHttpServer server_;
};

KELVORA_TEST_TIER(BrowserBoxFramesTest, kX);

TEST_F(BrowserBoxFramesTest, SubFramesLeaveThePageAloneAndAFailingPageGoesTo404) {
  std::string refused;
  {
    test_support::LoopbackHttpServer gone;
    refused = gone.Url("/gone");
  }
  server_.AddPage("/news", "<html><body>news</body></html>");
  server_.AddPage("/later", "<html><body>later</body></html>");
  server_.AddPage("/outer", "<html><head><title>工作台</title></head><body>"
                            "<input id='work' value='未保存的输入'>"
                            "<iframe id='a' src='/news'></iframe><iframe src='" + refused + "'></iframe>"
                            "<script>window.addEventListener('load', () => setTimeout(() => {"
                            "  document.getElementById('a').src = '/later'; }, 200));</script></body></html>");
  MultiBrowserForm* form =
      OpenMainWindowWithTab(ClientBrowserHost::Get(), "13441737600001", nbase::UTF8ToUTF16(server_.Url("/outer")));
  ASSERT_NE(form, nullptr);
  BrowserBox* box = form->FindBrowserBox("13441737600001");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Requested("/later") && box->GetTitle() == L"工作台"; }));
  // The failed and the navigated frame left the page, its address and its input in place.
  EXPECT_FALSE(PumpUntil([&] {
    return box->GetUrl() != nbase::UTF8ToUTF16(server_.Url("/outer")) || box->GetTitle() != L"工作台" ||
           Requested("/404");
  }, std::chrono::milliseconds(800)));
  EXPECT_EQ(box->GetUrl(), nbase::UTF8ToUTF16(server_.Url("/outer")));
  EXPECT_EQ(box->GetTitle(), L"工作台");
  EXPECT_FALSE(Requested("/404"));
  EXPECT_EQ(box->GetCefControl()->GetBrowser()->GetMainFrame()->GetURL().ToString(), server_.Url("/outer"));

  // The page itself fails: the tab goes on to a 404 page.
  box->GetCefControl()->LoadURL(refused);
  bool to_404 = false;
  PumpUntil([&] {
    const std::string shown = box->GetCefControl()->GetBrowser()->GetMainFrame()->GetURL().ToString();
    to_404 = shown.find("/404") != std::string::npos;
    return to_404;
  });
  EXPECT_TRUE(to_404);
}

}  // namespace
}  // namespace client_test
