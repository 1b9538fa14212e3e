// The page probe (cef/cef_page_probe.h): a view of the engine's context that belongs to no
// browser and to no window, a page given as text, and a watch on the web processes' time.

#include "cef/cef_page_probe.h"

#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/gtk_handles.h"
#include "cef/internal/process_run_clock.h"
#include "cef/internal/thread_check.h"
#include "cef/protocol/process_messages.h"
#include "platform/glib_ptr.h"

namespace cef_internal {
namespace {

constexpr char kProbeFunction[] = "pageProbe";
// How often the probe looks at the web processes' time while it waits.
constexpr std::chrono::milliseconds kJudgeStep{250};

// The page calls with the first token; its callback calls again with what the answer held.
// Without the page object (an extension that did not set it up) the script stops at once.
std::string ProbePage(const std::string& first_token) {
  return "<!DOCTYPE html><meta charset=\"utf-8\"><title>probe</title><script>"
         "CefWebInstance.call('" + std::string(kProbeFunction) + "', '" + first_token + "', function (error, answer) {"
         "  if (!error && typeof answer === 'string') CefWebInstance.call('" + kProbeFunction + "', answer, function () {});"
         "});</script>";
}

// A token as JSON text: what the page object makes of the string the page passes.
std::string Quoted(const std::string& token) { return "\"" + token + "\""; }

std::string NewToken() {
  GCharPtr token(g_uuid_string_random());
  return token.get();
}

const char* EndReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    default:
      return "was ended";
  }
}

long long Ms(std::chrono::milliseconds time) { return static_cast<long long>(time.count()); }

class PageProbe : public CefPageProbe {
 public:
  PageProbe(Done done, const Limits& limits)
      : done_(std::move(done)),
        limits_(limits),
        first_token_(NewToken()),
        second_token_(NewToken()),
        started_(std::chrono::steady_clock::now()) {}

  ~PageProbe() override {
    CEF_CHECK_THREAD(thread_checker_);
    TearDown();
  }

  void Begin(EngineContext& context) {
    const std::vector<pid_t> earlier = context.processes().Running();
    earlier_.insert(earlier.begin(), earlier.end());
    GObjectPtr<WebKitSettings> settings(context.NewViewSettings());
    // No window and no parent: nothing of it reaches the screen.
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.web_context(), "settings", settings.get(), nullptr));
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    view_handlers_.Watch(view, this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnMessage), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessEnded), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
    judge_.Reset(g_timeout_add(static_cast<guint>(kJudgeStep.count()), OnJudgeStep, this));
    webkit_web_view_load_html(view_.get(), ProbePage(first_token_).c_str(), nullptr);
  }

 private:
  // Everything the probe's page sends stops here; only the probe's own calls do anything.
  static gboolean OnMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    CEF_CHECK_THREAD(self->thread_checker_);
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!cef_protocol::HasCatalogueType(name, parameters)) return TRUE;
    if (g_strcmp0(name, cef_protocol::CallCppFunction::kName) == 0) {
      if (auto call = cef_protocol::DecodeCallCppFunction(parameters)) self->OnCall(*call);
    } else if (g_strcmp0(name, cef_protocol::PageProcess::kName) == 0) {
      if (auto process = cef_protocol::DecodePageProcess(parameters)) self->OnProcessNamed(*process);
    }
    return TRUE;
  }

  void OnCall(const cef_protocol::CallCppFunction& call) {
    if (finished_ || call.function_name != kProbeFunction || !call.main_frame) return;
    if (!asked_back_ && call.parameters == Quoted(first_token_)) {
      asked_back_ = true;
      const cef_protocol::ExecuteJsCallback answer{call.callback_id, false, Quoted(second_token_)};
      webkit_web_view_send_message_to_page(
          view_.get(), webkit_user_message_new(cef_protocol::ExecuteJsCallback::kName, cef_protocol::Encode(answer)),
          nullptr, nullptr, nullptr);
    } else if (asked_back_ && call.parameters == Quoted(second_token_)) {
      Finish(true, std::string());
    }
  }

  void OnProcessNamed(const cef_protocol::PageProcess& process) {
    EngineContext* context = EngineContext::Get();
    own_process_ = context ? context->processes().Find(process.process, process.started_ticks) : 0;
    CEF_LOG_INFO("the page probe runs in web process {}", own_process_);
  }

  static gboolean OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    self->Finish(false, std::string("its web process ") + EndReason(reason) + " before the page answered");
    return FALSE;
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    self->Finish(false, std::string("the page did not load: ") + (error ? error->message : "no reason given"));
    return TRUE;
  }

  static gboolean OnJudgeStep(gpointer data) {
    static_cast<PageProbe*>(data)->Judge();
    return G_SOURCE_CONTINUE;
  }

  // The time the web processes had is the least any of them had since it was first seen:
  // the probe's own process is one of them, and it is not judged by a neighbour that ran
  // while it waited for a processor. Before the first one is seen, none had any.
  void Judge() {
    CEF_CHECK_THREAD(thread_checker_);
    EngineContext* context = EngineContext::Get();
    if (!context) return;
    const std::vector<pid_t> processes = context->processes().Running();
    for (auto it = clocks_.begin(); it != clocks_.end();) {
      it = std::find(processes.begin(), processes.end(), it->first) == processes.end() ? clocks_.erase(it)
                                                                                        : std::next(it);
    }
    for (pid_t pid : processes) clocks_.try_emplace(pid, pid, context->processes().reader());
    std::chrono::milliseconds had{0};
    if (!clocks_.empty()) {
      had = std::chrono::milliseconds::max();
      for (const auto& entry : clocks_) had = std::min(had, entry.second.Elapsed());
    }
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    if (had >= limits_.run) {
      Finish(false, "no answer while its web process had " + std::to_string(Ms(had)) + " ms (" +
                        std::to_string(Ms(wall)) + " ms of the wall clock)");
    } else if (wall >= limits_.latest) {
      Finish(false, "no answer within " + std::to_string(Ms(wall)) + " ms of the wall clock (its web process had " +
                        std::to_string(Ms(had)) + " ms)");
    }
  }

  // The verdict is told from the main loop once the view is gone, not from inside one of
  // WebKit's signals.
  void Finish(bool answered, std::string why) {
    CEF_CHECK_THREAD(thread_checker_);
    if (finished_) return;
    finished_ = true;
    answered_ = answered;
    why_ = std::move(why);
    judge_.Remove();
    view_handlers_.Disconnect();
    const long long took = Ms(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_));
    if (answered) {
      CEF_LOG_INFO("the page probe answered after {} ms", took);
    } else {
      CEF_LOG_ERROR("the page probe failed after {} ms: {}", took, why_);
    }
    report_.Reset(g_idle_add(OnReport, this));
  }

  static gboolean OnReport(gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    self->report_.Expired();
    self->TearDown();
    Done done = std::move(self->done_);
    const bool answered = self->answered_;
    const std::string why = self->why_;
    // The last act: the probe may be gone once it returns.
    if (done) done(answered, why);
    return G_SOURCE_REMOVE;
  }

  // The probe's web process goes with its view, before the verdict is told (a client that
  // fails may put another program in its place at once, which would inherit what is left).
  // WebKit ends it on request; one stuck in the extension has been seen to outlive that
  // where the sandbox reaches the session bus through a proxy. So after a verdict without
  // an answer every web process the probe watched that started since it began and shows no
  // browser's page is ended as well: one stuck in the extension never tells whose it is.
  // They are not ended earlier (a probe given up before its verdict, the program ending):
  // WebKit aborts the program when a process it is starting ends. A process that shows a
  // browser's page is left to that browser.
  void TearDown() {
    judge_.Remove();
    report_.Remove();
    view_handlers_.Disconnect();
    if (!view_) return;
    EngineContext* context = EngineContext::Get();
    auto shows_pages = [context](pid_t pid) { return context && context->ShowsPagesOf(pid); };
    std::vector<pid_t> stuck;
    if (finished_ && !answered_) {
      for (const auto& entry : clocks_) {
        if (!earlier_.count(entry.first) && !shows_pages(entry.first)) stuck.push_back(entry.first);
      }
    }
    if (!own_process_ || !shows_pages(own_process_)) webkit_web_view_terminate_web_process(view_.get());
    gtk_widget_destroy(GTK_WIDGET(view_.get()));
    view_.reset();
    for (pid_t pid : stuck) kill(pid, SIGKILL);
  }

  ThreadChecker thread_checker_;
  Done done_;
  const Limits limits_;
  const std::string first_token_;
  const std::string second_token_;
  const std::chrono::steady_clock::time_point started_;
  bool asked_back_ = false;  // the first call was answered
  bool finished_ = false;
  bool answered_ = false;
  std::string why_;
  pid_t own_process_ = 0;  // the web process that told it runs the probe's page
  std::set<pid_t> earlier_;  // the web processes below this one when the probe began
  // Each web process below this one since the probe first saw it.
  std::map<pid_t, ProcessRunClock> clocks_;
  GObjectPtr<WebKitWebView> view_;
  SignalHandlers view_handlers_;
  GSourceHandle judge_;
  GSourceHandle report_;
};

}  // namespace
}  // namespace cef_internal

std::unique_ptr<CefPageProbe> CefPageProbe::Start(Done done, const Limits& limits) {
  cef_internal::EngineContext* context = cef_internal::EngineContext::Get();
  if (!context) return nullptr;
  auto probe = std::make_unique<cef_internal::PageProbe>(std::move(done), limits);
  probe->Begin(*context);
  return probe;
}
