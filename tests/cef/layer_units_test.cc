// Pieces of the engine layer that need no display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/glib_ptr.h"
#include "cef/engine_fixture.h"
#include "cef/internal/load_tracker.h"
#include "cef/internal/web_process_memory.h"
#include "cef/internal/origin.h"
#include "cef/protocol/process_messages.h"
#include "cef/renderer/render_bridge.h"

namespace cef_test {
namespace {

using cef_internal::Origin;
using cef_internal::OriginOf;

TEST(OriginTest, OriginsCompareBySchemeHostAndPort) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"https://erp.example.com/app", "https://ERP.example.com:443/other?x#y", true},  // default port, case
      {"http://erp.example.com", "https://erp.example.com", false},                   // scheme
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},                     // port
      {"https://erp.example.com.evil.test/", "https://erp.example.com/", false},       // host suffix
  };
  for (const Row& row : rows) {
    auto a = OriginOf(row.a);
    auto b = OriginOf(row.b);
    ASSERT_TRUE(a && b) << row.a << " / " << row.b;
    EXPECT_EQ(*a == *b, row.same) << row.a << " / " << row.b;
  }
  for (const char* not_web : {"file:///etc/passwd", "javascript:alert(1)", "about:blank", "data:text/html,x", "",
                              "https://user@erp.example.com/"}) {
    EXPECT_FALSE(OriginOf(not_web)) << not_web;
  }
}

TEST(LoadTrackerTest, AReplacedLoadIsReportedAbortedOnceAndWebKitsOwnAbortIsDropped) {
  cef_internal::LoadTracker load;
  EXPECT_EQ(load.ReplaceUncommitted(), "");  // nothing loading: nothing to report
  load.Requested("https://a.test/");
  EXPECT_EQ(load.ReplacedByStart(), "");  // the view's first start is the request's own
  EXPECT_FALSE(load.Started("https://a.test/"));
  // A page's link starts another load before the first committed.
  EXPECT_EQ(load.ReplacedByStart(), "https://a.test/");
  EXPECT_FALSE(load.Started("https://b.test/"));
  EXPECT_FALSE(load.Failed("https://a.test/", true));  // WebKit's late word on the replaced load
  EXPECT_TRUE(load.Failed("https://a.test/", true));   // dropped once only
  // The program's own load replaces an uncommitted one; a committed one is not replaced.
  load.Requested("https://c.test/");
  EXPECT_EQ(load.ReplaceUncommitted(), "https://c.test/");
  EXPECT_TRUE(load.Failed("https://c.test/", false));  // only an abort is WebKit's echo
  load.Requested("https://d.test/");
  EXPECT_FALSE(load.Started("https://d.test/"));
  load.Committed("https://d.test/");
  EXPECT_EQ(load.committed_url(), "https://d.test/");
  EXPECT_EQ(load.ReplaceUncommitted(), "");
  EXPECT_FALSE(load.Finished().failed);
  // A failure is the load's end: it is not also reported as finished, until the next start.
  EXPECT_TRUE(load.Failed("https://e.test/", false));
  EXPECT_TRUE(load.Finished().failed);
  EXPECT_FALSE(load.Started("https://f.test/"));
  EXPECT_FALSE(load.Finished().failed);

  EXPECT_FALSE(load.AddressChanged(""));
  EXPECT_TRUE(load.AddressChanged("https://f.test/"));
  EXPECT_FALSE(load.AddressChanged("https://f.test/"));
}

TEST(LoadTrackerTest, AnAcceptedCertificateRetriesTheAddressOnceInTheSameLoadingState) {
  cef_internal::LoadTracker load;
  const std::string url = "https://erp.test/app";
  load.CertificateAccepted(url);
  EXPECT_TRUE(load.CertificateAcceptedBefore(url));
  const auto finish = load.Finished();
  ASSERT_TRUE(finish.retry);
  EXPECT_EQ(finish.retry_url, url);
  EXPECT_FALSE(load.Finished().retry);  // the refused load ends once
  EXPECT_FALSE(load.BeginRetry("https://other.test/"));
  ASSERT_TRUE(load.BeginRetry(url));
  EXPECT_TRUE(load.Started(url));   // the retry continues the loading state
  EXPECT_FALSE(load.Started(url));  // a later start is a load of its own
  EXPECT_TRUE(load.CertificateAcceptedBefore(url));  // refused again: no second retry
  load.Committed(url);
  EXPECT_FALSE(load.CertificateAcceptedBefore(url));
  // A failure ends a pending retry: a load that took its place is not restarted.
  load.CertificateAccepted(url);
  EXPECT_TRUE(load.Failed(url.c_str(), false));
  EXPECT_FALSE(load.BeginRetry(url));
  EXPECT_FALSE(load.Finished().retry);
}

TEST(LoadTrackerTest, AFirstLoadTheEngineCancelledByItselfIsLoadedOnceMore) {
  const std::string url = "https://erp.test/home";
  {
    cef_internal::LoadTracker load;
    load.Requested(url);
    EXPECT_FALSE(load.Started(url));
    ASSERT_TRUE(load.RetryFirstLoadCancelledByEngine(url.c_str()));
    EXPECT_FALSE(load.CertificateAcceptedBefore(url));  // a refused certificate is still decided on
    const auto finish = load.Finished();
    ASSERT_TRUE(finish.retry);
    EXPECT_EQ(finish.retry_url, url);
    ASSERT_TRUE(load.BeginRetry(url));
    load.Requested(url);
    EXPECT_TRUE(load.Started(url));  // the same loading state goes on
    EXPECT_FALSE(load.RetryFirstLoadCancelledByEngine(url.c_str())) << "once in the view's life";
  }
  // Cancels that are somebody's: reported as aborts, as before.
  struct Row {
    const char* why;
    void (*before_cancel)(cef_internal::LoadTracker&);
    const char* cancelled;
  } rows[] = {
      {"the program stopped it", [](cef_internal::LoadTracker& load) { load.Stopped(); }, "https://erp.test/home"},
      {"a page was shown before",
       [](cef_internal::LoadTracker& load) {
         load.Committed("https://erp.test/shown");
         load.Requested("https://erp.test/home");
         load.Started("https://erp.test/home");
       },
       "https://erp.test/home"},
      {"another load replaced it",
       [](cef_internal::LoadTracker& load) {
         load.ReplaceUncommitted();
         load.Requested("https://erp.test/next");
         load.Started("https://erp.test/next");
       },
       "https://erp.test/home"},
      {"the replacing load's own cancel after the replaced one was reported",
       [](cef_internal::LoadTracker& load) {
         load.ReplaceUncommitted();
         load.Requested("https://erp.test/next");
         load.Started("https://erp.test/next");
       },
       "https://erp.test/next"},
      {"it never started", [](cef_internal::LoadTracker& load) { load.ReplaceUncommitted(); }, "https://erp.test/home"},
  };
  for (const Row& row : rows) {
    cef_internal::LoadTracker load;
    load.Requested(url);
    load.Started(url);
    row.before_cancel(load);
    EXPECT_FALSE(load.RetryFirstLoadCancelledByEngine(row.cancelled)) << row.why;
    EXPECT_FALSE(load.Finished().retry) << row.why;
  }
}

// The memory watch's promise: a process that grows at the fastest pace from what it held at a
// look is looked at again before it holds the limit and a half, and no sooner than it must.
TEST(MemoryWatchPaceTest, AProcessGrowingAtTheFastestPaceIsSeenAgainBeforeTheLimitAndAHalf) {
  using cef_internal::WebProcessMemoryWatch;
  constexpr uint64_t kMiB = 1 << 20;
  for (const uint64_t limit : {256 * kMiB, 300 * kMiB, 4096 * kMiB}) {
    for (const uint64_t fastest : {128 * kMiB, uint64_t{2} << 30, uint64_t{4} << 30}) {
      for (uint64_t held = 0; held <= limit; held += limit / 64) {
        const auto wait = WebProcessMemoryWatch::TimeToNextLook(held, limit, fastest);
        const double grown = static_cast<double>(held) + static_cast<double>(fastest) * wait.count() / 1000.0;
        EXPECT_LT(grown, 1.5 * static_cast<double>(limit)) << held / kMiB << " of " << limit / kMiB << " MiB";
        EXPECT_GE(wait.count(), 10);
        EXPECT_LE(wait.count(), 5000);
      }
    }
  }
  // At rest far under a large limit the looks are seconds apart; near a small one, often.
  EXPECT_GE(WebProcessMemoryWatch::TimeToNextLook(200 * kMiB, 4096 * kMiB, uint64_t{2} << 30).count(), 2000);
  EXPECT_LE(WebProcessMemoryWatch::TimeToNextLook(290 * kMiB, 300 * kMiB, uint64_t{2} << 30).count(), 80);
  // Past the planned most: as soon as looks may come.
  EXPECT_EQ(WebProcessMemoryWatch::TimeToNextLook(1000 * kMiB, 300 * kMiB, uint64_t{2} << 30).count(), 10);
}

TEST(ProcessMessagesTest, DecodersRefuseAnythingButTheCatalogueType) {
  GVariantPtr call(g_variant_ref_sink(cef_protocol::Encode(cef_protocol::CallCppFunction{"f", "{}", 7, true})));
  auto decoded = cef_protocol::DecodeCallCppFunction(call.get());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->function_name, "f");
  EXPECT_EQ(decoded->callback_id, 7);
  EXPECT_TRUE(decoded->main_frame);

  GVariantPtr wrong(g_variant_ref_sink(g_variant_new("(ssi)", "f", "{}", 7)));
  EXPECT_FALSE(cef_protocol::DecodeCallCppFunction(wrong.get()));
  EXPECT_FALSE(cef_protocol::DecodeExecuteJsCallback(call.get()));
  EXPECT_FALSE(cef_protocol::DecodeFocusedNodeChanged(nullptr));
  EXPECT_FALSE(cef_protocol::HasCatalogueType("callcppfunction", call.get()));
}

TEST(ProcessMessagesTest, AnswerArgumentsBecomeTheCatalogueTuple) {
  const cef_protocol::ExecuteJsCallback sent{42, true, "{\"m\":\"中\"}"};
  GVariantPtr tuple(g_variant_ref_sink(cef_protocol::Encode(sent)));
  EXPECT_TRUE(cef_protocol::HasCatalogueType(cef_protocol::ExecuteJsCallback::kName, tuple.get()));
  auto answer = cef_protocol::DecodeExecuteJsCallback(tuple.get());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->callback_id, 42);
  EXPECT_TRUE(answer->error);
  EXPECT_EQ(answer->result, "{\"m\":\"中\"}");
}

// The web-process bridge, driven in a plain JavaScriptCore context.
class RenderBridgeTest : public ::testing::Test {
 protected:
  RenderBridgeTest()
      : bridge_([this](uint64_t, GVariant* parameters, const char* name) {
          sent_.push_back(name);
          g_variant_unref(g_variant_ref_sink(parameters));
        }),
        context_(jsc_context_new()) {
    GObjectPtr<JSCValue> ignored(jsc_context_evaluate(context_.get(), "var got = [];", -1));
  }
  GObjectPtr<JSCValue> Callback() {
    return GObjectPtr<JSCValue>(
        jsc_context_evaluate(context_.get(), "(function (e, r) { got.push(e + ':' + JSON.stringify(r)); })", -1));
  }
  std::string Got() {
    GObjectPtr<JSCValue> value(jsc_context_evaluate(context_.get(), "got.join('|')", -1));
    GCharPtr text(jsc_value_to_string(value.get()));
    return text.get();
  }

  std::vector<std::string> sent_;
  cef_renderer::RenderBridge bridge_;
  GObjectPtr<JSCContext> context_;
};

TEST_F(RenderBridgeTest, EachCallGetsOneAnswerAndStaleAnswersAreDropped) {
  cef_renderer::CallerFrame frame{1, 10, true};
  ASSERT_TRUE(bridge_.InvokeCppFunction(frame, "a", "{}", Callback().get()));
  ASSERT_TRUE(bridge_.InvokeCppFunction(frame, "b", "{}", Callback().get()));
  EXPECT_EQ(sent_, (std::vector<std::string>{"CallCppFunction", "CallCppFunction"}));

  EXPECT_FALSE(bridge_.RunJsCallback(2, {1, false, "{\"x\":1}"}));  // another page's answer
  EXPECT_TRUE(bridge_.RunJsCallback(1, {1, false, "{\"x\":1}"}));
  EXPECT_FALSE(bridge_.RunJsCallback(1, {1, false, "{\"x\":2}"}));  // only the first answer
  EXPECT_TRUE(bridge_.RunJsCallback(1, {0, true, "not json"}));
  EXPECT_EQ(Got(), "false:{\"x\":1}|true:null");
}

TEST_F(RenderBridgeTest, ANewDocumentDropsItsFramesPendingCallbacks) {
  cef_renderer::CallerFrame main{1, 10, true};
  cef_renderer::CallerFrame child{1, 11, false};
  ASSERT_TRUE(bridge_.InvokeCppFunction(main, "a", "{}", Callback().get()));
  ASSERT_TRUE(bridge_.InvokeCppFunction(child, "b", "{}", Callback().get()));
  bridge_.RemoveFrame(10);
  EXPECT_FALSE(bridge_.RunJsCallback(1, {0, false, "{}"}));
  EXPECT_TRUE(bridge_.RunJsCallback(1, {1, false, "{}"}));
  EXPECT_EQ(bridge_.PendingCount(), 0u);
}

TEST_F(RenderBridgeTest, PageFunctionNamesAreUniquePerFrame) {
  EXPECT_TRUE(bridge_.RegisterJsFunction(10, "f", Callback().get()));
  EXPECT_FALSE(bridge_.RegisterJsFunction(10, "f", Callback().get()));
  EXPECT_TRUE(bridge_.RegisterJsFunction(11, "f", Callback().get()));
  bridge_.RemoveFrame(10);
  EXPECT_TRUE(bridge_.RegisterJsFunction(10, "f", Callback().get()));
}

TEST_F(RenderBridgeTest, FocusChangesAreSentOnlyWhenEditabilityChanges) {
  for (bool editable : {false, true, true, false, false}) bridge_.FocusedNodeChanged(1, editable);
  EXPECT_EQ(sent_, (std::vector<std::string>{"FocusedNodeChanged", "FocusedNodeChanged"}));
}

}  // namespace
}  // namespace cef_test
