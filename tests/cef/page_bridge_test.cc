// Page calls through the real web-process extension, answered by the client.

#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "support/loopback_http_server.h"
#include "support/tier.h"
#include "cef/protocol/process_messages.h"

namespace cef_test {

using test_support::LoopbackHttpServer;

namespace {

// A page that makes one call and shows the answer in its title and body.
std::string CallingPage(const std::string& call) {
  // The call runs inline while the page parses; a thrown error becomes a "threw:" title, so
  // AnswerOf's wait ends either way instead of running to the pump's limit.
  return "<html><head><title>start</title><meta charset='utf-8'></head>"
         "<body style='font:24px sans-serif'><h1>Page bridge</h1><p id='out'>waiting</p><script>"
         "function show(text) { document.title = text; document.getElementById('out').textContent = text; }"
         "try {" + call + "} catch (e) { show('threw:' + e); }"
         "</script></body></html>";
}

// The callback each call passes last: error false and result {a:1} become the title
// answer:false:{"a":1}.
const char kReportAnswer[] =
    "function (error, result) { show('answer:' + error + ':' + JSON.stringify(result)); }";

// SetUp makes app_'s root the bridge's origin and gives client_ an echo function whose result is
// the parameters it received, with error false.
class PageBridgeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CefSetPageBridgeOrigin(app_.Url("/"));
    client_ = new RecordingClient();
    client_->functions["echo"] = [](const std::string& parameters, const RecordingClient::Reply& reply) {
      reply(false, parameters);
    };
  }

  // Loads the page and waits for the answer in its title.
  std::string AnswerOf(LoopbackHttpServer& server, const std::string& call) {
    // The page always lives at /call of the given server, so the same helper checks app_ and a
    // server of another origin.
    server.AddPage("/call", CallingPage(call));
    OpenBrowser(client_, server.Url("/call"));
    // LastTitle is read only after a title with either prefix has been seen.
    PumpUntil([&] { return client_->HasTitle("answer:") || client_->HasTitle("threw:"); });
    return client_->LastTitle();
  }

  LoopbackHttpServer app_;
  CefRefPtr<RecordingClient> client_;
};

KELVORA_TEST_TIER(PageBridgeTest, kX);

TEST_F(PageBridgeTest, RegisteredFunctionAnswersWithItsJson) {
  // The Chinese text checks that the parameters' UTF-8 survives the way to the client and back as
  // JSON.
  std::string answer = AnswerOf(app_, std::string("CefWebInstance.call('echo', {a: 1, b: '中文'}, ") + kReportAnswer + ");");
  EXPECT_EQ(answer, "answer:false:{\"a\":1,\"b\":\"中文\"}");
  // calls lists each function name that reached the client: exactly one echo here.
  EXPECT_EQ(client_->calls, std::vector<std::string>{"echo"});

  // The page shows the answer; keep a picture of it.
  CefWindowHandle view = client_->browser()->GetHost()->GetWindowHandle();
  ASSERT_NE(view, nullptr);
  // A frame asked for now shows what the page has drawn by then.
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  // The frame clock's after-paint sets painted, so the grab below waits for one whole paint after
  // queue_draw.
  bool painted = false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(toplevel);
  const gulong after_paint =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(toplevel);
  ASSERT_TRUE(PumpUntil([&] { return painted; }));
  // Disconnected here, so no later paint writes to painted after the test ends.
  g_signal_handler_disconnect(clock, after_paint);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  // The grab covers the whole toplevel window, from 0,0 at its current width and height.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  ASSERT_NE(shot, nullptr);
  // The screens folder must exist before gdk_pixbuf_save can write into it.
  g_mkdir_with_parents(KELVORA_BINARY_DIR "/screens", 0755);
  EXPECT_TRUE(gdk_pixbuf_save(shot, KELVORA_BINARY_DIR "/screens/cef_page.png", "png", nullptr, nullptr));
  g_object_unref(shot);
}

TEST_F(PageBridgeTest, CallWithoutParametersSendsEmptyObject) {
  // A function as second argument is the callback, and the client receives {} as parameters.
  std::string answer = AnswerOf(app_, std::string("CefWebInstance.call('echo', ") + kReportAnswer + ");");
  EXPECT_EQ(answer, "answer:false:{}");
}

TEST_F(PageBridgeTest, UnregisteredNameGetsTheErrorAnswer) {
  std::string answer = AnswerOf(app_, std::string("CefWebInstance.call('nothing', {}, ") + kReportAnswer + ");");
  // A name missing from client_->functions still answers, with error true and a message object.
  EXPECT_EQ(answer, "answer:true:{\"message\":\"Function does not exist.\"}");
}

TEST_F(PageBridgeTest, RefusedCallsNeitherThrowNorReachTheClient) {
  // A name only, and a callback that is not a function: nothing is sent, nothing thrown.
  std::string answer = AnswerOf(app_,
      "var a = CefWebInstance.call('echo'); var b = CefWebInstance.call('echo', {}, 5);"
      "CefWebInstance.call('echo', {n: 1}, function (e, r) { show('answer:' + a + ':' + b + ':' + r.n); });");
  // a and b are undefined because call returns nothing; r.n is 1 from the third call's echo.
  EXPECT_EQ(answer, "answer:undefined:undefined:1");
  // Only the third call reached the client; the first two were dropped in the page.
  EXPECT_EQ(client_->calls.size(), 1u);
}

TEST_F(PageBridgeTest, OnlyTheFirstAnswerReachesThePage) {
  client_->functions["twice"] = [](const std::string&, const RecordingClient::Reply& reply) {
    // Two replies to one call; the page must see the first alone.
    reply(false, "{\"n\":1}");
    reply(false, "{\"n\":2}");
  };
  // The second call's answer comes after both answers of the first.
  std::string answer = AnswerOf(app_,
      "var seen = [];"
      "CefWebInstance.call('twice', function (e, r) { seen.push(r.n); });"
      "CefWebInstance.call('echo', function () { show('answer:' + seen.join(',')); });");
  // seen holds only 1: the second reply never reached the page, although echo's answer came after
  // both replies.
  EXPECT_EQ(answer, "answer:1");
}

TEST_F(PageBridgeTest, ForeignOriginIsRefusedBeforeTheClient) {
  LoopbackHttpServer foreign;  // same host, another port: another origin
  std::string answer = AnswerOf(foreign, std::string("CefWebInstance.call('echo', {}, ") + kReportAnswer + ");");
  EXPECT_EQ(answer, "answer:true:{\"message\":\"Caller not allowed.\"}");
  // The refusal happens before the client, so no call is recorded.
  EXPECT_TRUE(client_->calls.empty());
}

TEST_F(PageBridgeTest, SubFrameIsRefusedEvenOfTheSameOrigin) {
  // The frame writes its answer into the parent's title, the title the client watches.
  app_.AddPage("/frame", "<html><body><script>"
                         "CefWebInstance.call('echo', {}, function (e, r) {"
                         "  parent.document.title = 'answer:' + e + ':' + JSON.stringify(r); });"
                         "</script></body></html>");
  app_.AddPage("/outer", "<html><head><title>outer</title></head><body><iframe src='/frame'></iframe></body></html>");
  OpenBrowser(client_, app_.Url("/outer"));
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("answer:"); }));
  EXPECT_EQ(client_->LastTitle(), "answer:true:{\"message\":\"Caller not allowed.\"}");
  EXPECT_TRUE(client_->calls.empty());
}

TEST_F(PageBridgeTest, NoConfiguredOriginRefusesEveryone) {
  // An empty origin refuses even app_, whose pages pass in the other tests.
  CefSetPageBridgeOrigin("");
  std::string answer = AnswerOf(app_, std::string("CefWebInstance.call('echo', {}, ") + kReportAnswer + ");");
  EXPECT_EQ(answer, "answer:true:{\"message\":\"Caller not allowed.\"}");
}

}  // namespace
}  // namespace cef_test
