// Which windows a page may open: the web application's pages any, a page of another site one
// per click or key press of the user, with one log line for the refusals of a page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef/internal/popup_gate.h"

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

}  // namespace
}  // namespace cef_test
