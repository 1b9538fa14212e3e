// Which windows a page may open: the web application's frames any, a frame of another site one
// per click or key press of the user, with one log line for the refusals of a page; and
// whose request it is.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cef/internal/origin.h"
#include "cef/internal/popup_gate.h"
#include "cef/internal/web_app_origin.h"

namespace cef_test {
namespace {

using cef_internal::PopupGate;

// One step: "input" (the user clicked or typed in the view), "page" (a new document), or a
// request ("app" / "other", with "+gesture" when the engine counts it as the user's),
// expected to give "open", "refuse+log" or "refuse".
struct Row {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> decisions;
};

TEST(PopupGateTest, OtherSitesOpenOneWindowPerGestureOfTheUser) {
  const Row rows[] = {
      {"the web application's pages open what they ask for",
       {"app", "app+gesture", "app"}, {"open", "open", "open"}},
      {"without a click a page of another site opens nothing, logged once",
       {"other", "other", "other"}, {"refuse+log", "refuse", "refuse"}},
      {"one click opens one window; the script's second asks in vain",
       {"input", "other+gesture", "other+gesture", "input", "other+gesture"}, {"open", "refuse+log", "open"}},
      {"the engine's judgement counts: input alone opens nothing",
       {"input", "other", "other+gesture"}, {"refuse+log", "open"}},
      {"a gesture the engine claims without input in this view opens nothing",
       {"other+gesture"}, {"refuse+log"}},
      {"a new page forgets the input of the old one and logs afresh",
       {"other", "input", "page", "other+gesture", "other"}, {"refuse+log", "refuse+log", "refuse"}},
  };
  for (const Row& row : rows) {
    PopupGate gate;
    std::vector<std::string> decisions;
    for (const std::string& step : row.steps) {
      if (step == "input") {
        gate.UserInput();
      } else if (step == "page") {
        gate.PageChanged();
      } else {
        const PopupGate::Decision d =
            gate.Decide(step.rfind("app", 0) == 0, step.find("+gesture") != std::string::npos);
        decisions.push_back(d.open ? "open" : d.log_refusal ? "refuse+log" : "refuse");
      }
    }
    EXPECT_EQ(decisions, row.decisions) << row.name;
  }
}

TEST(PopupGateTest, ARequestIsTheWebApplicationsOnlyWhenTheAskingFrameIsOfItsOrigin) {
  struct Case {
    const char* name;
    const char* referrer;
    const char* page;
    bool frame_of_another_origin;
    bool web_app;
  };
  const Case cases[] = {
      {"the web application's page names itself", "https://app.example/home", "https://app.example/home", false, true},
      {"its frame of another site names that site", "https://ads.example/frame", "https://app.example/home", true,
       false},
      {"that frame is another site's even before the page heard of it", "https://ads.example/frame",
       "https://app.example/home", false, false},
      {"only the origin counts, not the address", "https://app.example:8443/x", "https://app.example/home", false,
       false},
      {"no referrer and no other frame: the page's", "", "https://app.example/home", false, true},
      {"no referrer beside a frame of another origin: maybe that frame's", "", "https://app.example/home", true,
       false},
      {"no referrer in a page of another site", "", "https://other.example/", false, false},
      {"a frame of the web application in another site's page", "https://app.example/embedded",
       "https://other.example/", true, true},
      {"a referrer that is no web address", "data:text/html,x", "https://app.example/home", false, false},
  };
  cef_internal::SetWebAppOrigin(cef_internal::OriginOf("https://app.example/"));
  for (const Case& c : cases) {
    EXPECT_EQ(PopupGate::AskedByWebApp(c.referrer, c.page, c.frame_of_another_origin), c.web_app) << c.name;
  }
  cef_internal::SetWebAppOrigin(std::nullopt);
  EXPECT_FALSE(PopupGate::AskedByWebApp("https://app.example/home", "https://app.example/home", false))
      << "no web application set";
}

TEST(PopupGateTest, AFrameIsOfAnotherOriginUnlessItIsOfThePagesOrAnEmptyDocument) {
  struct Case {
    const char* frame;
    bool another;
  };
  const Case cases[] = {
      {"https://app.example/inner", false},  {"about:blank", false},         {"about:srcdoc", false},
      {"https://ads.example/", true},        {"http://app.example/", true},  {"https://app.example:444/", true},
      {"data:text/html,<p>x", true},         {"blob:https://app.example/1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PopupGate::IsFrameOfAnotherOrigin(c.frame, "https://app.example/home"), c.another) << c.frame;
  }
}

// The engine layer's objects belong to the engine's UI thread: a call from another thread
// ends the program with the call's name, before it can do harm.
TEST(EngineThreadCheckDeathTest, AnEngineObjectUsedOffItsThreadEndsTheProgramNamingTheCall) {
#if defined(NDEBUG) && !defined(KELVORA_THREAD_CHECKS)
  GTEST_SKIP() << "a build without thread checks";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PopupGate gate;
        std::thread([&gate] { gate.UserInput(); }).join();
      },
      "UserInput called off the engine's UI thread");
}

}  // namespace
}  // namespace cef_test
