// A browser's web process: which one shows its page, whether it answers, and what the
// browser shows when it has ended.

#include "cef/internal/browser_impl.h"

#include <algorithm>
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/process_gone_page.h"
#include "cef/protocol/process_messages.h"

namespace cef_internal {

// One question to a web process whether it answers, and the browser that asked.
struct BrowserImpl::AnswerQuestion {
  CefRefPtr<BrowserImpl> browser;
  unsigned number = 0;
};

void BrowserImpl::OnProcessNamed(const std::string& name, uint64_t started_ticks) {
  has_web_process_ = true;
  process_name_ = name;
  process_started_ticks_ = started_ticks;
  // The page runs in another process than the one ended for its memory meanwhile.
  if (memory_ended_process_ != name) memory_ended_process_.clear();
  EngineContext* context = EngineContext::Get();
  const pid_t pid = context ? context->ProcessNamed(*this, name, started_ticks) : 0;
  // Told once for each process the browser's pages move to: the log then says which
  // process on the machine a stuck or hungry page was.
  if (name != logged_process_name_) {
    logged_process_name_ = name;
    if (pid) {
      CEF_LOG_INFO("pages of browser {} run in web process {}", id_, pid);
    } else {
      CEF_LOG_INFO("pages of browser {} run in a web process not found among this program's", id_);
    }
  }
}

void BrowserImpl::EndWebProcessOverLimit() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view() || closed_ || !has_web_process_) return;
  webkit_web_view_terminate_web_process(view());
}

void BrowserImpl::CountNavigation() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!handles_ || closed_ || !has_web_process_ || handles_->navigation_flood_end.active()) return;
  if (!navigation_flood_.Navigated(load_.committed_url(), NavigationFlood::Clock::now())) return;
  CEF_LOG_WARN("page {} of browser {} navigated within itself more than {} times in {} s: its web process is ended",
               load_.committed_url(), id_, navigation_flood_.most(),
               std::chrono::duration_cast<std::chrono::seconds>(navigation_flood_.window()).count());
  // Not from inside WebKit's question; ahead of the questions and reports still queued.
  handles_->navigation_flood_end.Reset(g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<BrowserImpl*>(data);
        self->handles_->navigation_flood_end.Expired();
        CefRefPtr<BrowserImpl> guard(self);
        self->EndNavigationFlood();
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

void BrowserImpl::EndNavigationFlood() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view() || closed_ || !has_web_process_) return;
  process_navigated_too_often_ = true;
  webkit_web_view_terminate_web_process(view());
}

void BrowserImpl::OnPageCommitted() {
  has_web_process_ = true;
  process_name_.clear();
  process_started_ticks_ = 0;
  if (EngineContext* context = EngineContext::Get()) context->ShowsNoProcess(*this);
  memory_ended_process_.clear();
  process_navigated_too_often_ = false;
  popup_gate_.PageChanged();
  // A question still open was the old page's, maybe of another process.
  if (handles_) handles_->answer_deadline.Remove();
  answer_clock_.reset();
  ++answer_questions_;
  // The press was the old page's.
  ReleaseKeys();
}

// Only a process judged not to answer is ended: WebKit's word alone may be a healthy
// process that waited for a processor, and it may hold every page of the web application.
void BrowserImpl::EndUnansweringProcess() {
  if (!has_web_process_ || !reported_unresponsive_) return;
  CEF_LOG_WARN("web process of browser {} does not answer: ended for the reload", id_);
  EndWebProcess();
}

void BrowserImpl::EndWebProcess() {
  // The view hears of its own process's end (synchronously) as one it asked for.
  ending_process_ = true;
  webkit_web_view_terminate_web_process(view());
  ending_process_ = false;
}

// WebKit takes a process as not answering once a message of its own has waited three
// seconds of the wall clock, whatever held it back: on a loaded machine, often a healthy
// process that waited for a processor, which answers a moment later. The user would see
// the page called stuck and back, and a reload then would end a process that works. So its
// word starts the engine's own question, judged by the time the process had.
void BrowserImpl::OnResponsivenessChanged() {
  if (!view()) return;
  if (webkit_web_view_get_is_web_process_responsive(view())) {
    ReportResponsive(true);
  } else {
    CheckProcessAnswers();
  }
}

void BrowserImpl::ReportResponsive(bool responsive) {
  if (!view() || closed_ || responsive == !reported_unresponsive_) return;
  reported_unresponsive_ = !responsive;
  CefRefPtr<CefRequestHandler> handler = RequestHandler();
  if (!responsive) {
    CEF_LOG_WARN("web process of browser {} does not answer", id_);
    ReleaseKeys();
    if (handler) handler->OnRenderProcessUnresponsive(this);
  } else {
    CEF_LOG_INFO("web process of browser {} answers again", id_);
    if (handler) handler->OnRenderProcessResponsive(this);
  }
}

// WebKit judges a process by the input it sends: a pointer move the page never took holds
// back the clicks after it, and the process is found out only minutes later. The user's
// press in the view asks the process itself, which answers at once unless it is stuck.
// A process that is not known to show a page yet (starting, or between two pages) is not
// asked: no page of it can be stuck.
void BrowserImpl::CheckProcessAnswers() {
  if (!view() || closed_ || !has_web_process_ || reported_unresponsive_ || handles_->answer_deadline.active()) {
    return;
  }
  answer_clock_.emplace(WebProcessId());
  AwaitAnswer(kAnswerTimeout);
  auto* asked = new AnswerQuestion{this, ++answer_questions_};
  WebKitUserMessage* check =
      webkit_user_message_new(cef_protocol::AnswerCheck::kName, cef_protocol::Encode(cef_protocol::AnswerCheck{}));
  webkit_web_view_send_message_to_page(
      view(), check, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AnswerQuestion> question(static_cast<AnswerQuestion*>(data));
        BrowserImpl* self = question->browser.get();
        GObjectPtr<WebKitUserMessage> answer(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        // Another page or no page took the question (the view moved on, the process ended):
        // nobody is left to answer it, which says nothing about any process.
        if (self->closed_ || question->number != self->answer_questions_ || !self->handles_) return;
        self->handles_->answer_deadline.Remove();
        self->answer_clock_.reset();
        if (answer) self->ReportResponsive(true);
      },
      asked);
}

void BrowserImpl::AwaitAnswer(std::chrono::milliseconds wait) {
  handles_->answer_deadline.Reset(g_timeout_add(
      static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<BrowserImpl*>(data);
        self->handles_->answer_deadline.Expired();
        // An answer that arrived while this process waited for its turn is heard first:
        // the verdict comes after everything else the loop has to do.
        self->handles_->answer_deadline.Reset(g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer browser) -> gboolean {
              auto* judging = static_cast<BrowserImpl*>(browser);
              judging->handles_->answer_deadline.Expired();
              CefRefPtr<BrowserImpl> guard(judging);
              judging->JudgeUnanswered();
              return G_SOURCE_REMOVE;
            },
            self, nullptr));
        return G_SOURCE_REMOVE;
      },
      this));
}

void BrowserImpl::JudgeUnanswered() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view() || closed_ || !answer_clock_) return;
  const std::chrono::milliseconds had = answer_clock_->Elapsed();
  // A process that gets a processor that seldom is of no use to the user either: past
  // kAnswerLatest it is judged whatever it had.
  if (had < kAnswerTimeout && answer_clock_->WallElapsed() < kAnswerLatest) {
    // Not checked again sooner than this: a process that gets a processor seldom is
    // judged in a few steps, not in a busy loop of its own.
    constexpr std::chrono::milliseconds kLeast{100};
    AwaitAnswer(std::clamp(std::min(kAnswerTimeout - had, kAnswerLatest - answer_clock_->WallElapsed()), kLeast,
                           kAnswerTimeout));
    return;
  }
  answer_clock_.reset();
  ReportResponsive(false);
}

pid_t BrowserImpl::WebProcessId() const {
  EngineContext* context = EngineContext::Get();
  return context ? context->processes().PidOfView(id_) : 0;
}

// WebKit sends a press only once the page took the pointer move before it, so a page busy
// at every move can leave the press unsent long past the hold's limit, on a loaded machine
// above all. The page's own answers tell when that is over: a question sent after the
// process answered the one before goes behind a press WebKit has sent meanwhile, so the
// page reports the press before it answers (both come on one connection, in order). Two
// answers in a row with no press seen mean the press reached no document (a scroll bar, a
// page without listeners): the keys go on. A process that stops answering releases them
// through ReportResponsive, or at the settling deadline.
void BrowserImpl::HoldKeysForPress() {
  // A process that is gone or stuck takes no press: keys would only wait for nothing.
  if (!handles_ || closed_ || !has_web_process_ || reported_unresponsive_) return;
  const unsigned hold = ++key_holds_;
  handles_->key_hold.Start([this, hold] {
    CefRefPtr<BrowserImpl> guard(this);
    SettleHeldKeys(hold, 1);
  });
}

void BrowserImpl::SettleHeldKeys(unsigned hold, int round) {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view() || closed_ || !handles_ || hold != key_holds_ || !handles_->key_hold.holding()) return;
  if (round == 1) {
    handles_->settle_deadline.Reset(g_timeout_add(
        static_cast<guint>(kAnswerTimeout.count()),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<BrowserImpl*>(data);
          self->handles_->settle_deadline.Expired();
          CefRefPtr<BrowserImpl> guard(self);
          self->ReleaseKeys();
          return G_SOURCE_REMOVE;
        },
        this));
  }
  struct Settling {
    CefRefPtr<BrowserImpl> browser;
    unsigned hold;
    int round;
  };
  WebKitUserMessage* question =
      webkit_user_message_new(cef_protocol::AnswerCheck::kName, cef_protocol::Encode(cef_protocol::AnswerCheck{}));
  webkit_web_view_send_message_to_page(
      view(), question, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Settling> settling(static_cast<Settling*>(data));
        GObjectPtr<WebKitUserMessage> answer(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        BrowserImpl* self = settling->browser.get();
        if (self->closed_ || !self->handles_ || settling->hold != self->key_holds_) return;
        // No page took the question (the view moved on): nothing is left to wait for.
        if (answer && settling->round == 1) {
          self->SettleHeldKeys(settling->hold, 2);
        } else {
          self->ReleaseKeys();
        }
      },
      new Settling{this, hold, round});
}

bool BrowserImpl::KeepKey(const GdkEvent* event) {
  return handles_ && !releasing_keys_ && handles_->key_hold.Keep(event);
}

void BrowserImpl::ReleaseKeys() {
  if (!handles_) return;
  handles_->settle_deadline.Remove();
  std::deque<KeyHold::EventPtr> keys = handles_->key_hold.End();
  CefRefPtr<BrowserImpl> guard(this);
  releasing_keys_ = true;
  // A key may close the browser (a shortcut of the program): the rest then go nowhere.
  for (const KeyHold::EventPtr& key : keys) {
    if (!view()) break;
    gtk_widget_event(GTK_WIDGET(view()), key.get());
  }
  releasing_keys_ = false;
}

void BrowserImpl::OnWebProcessEnded(WebKitWebProcessTerminationReason reason) {
  has_web_process_ = false;
  process_name_.clear();
  process_started_ticks_ = 0;
  if (EngineContext* context = EngineContext::Get()) context->ShowsNoProcess(*this);
  answer_clock_.reset();
  if (!memory_ended_process_.empty()) reason = WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  memory_ended_process_.clear();
  const ProcessGoneReason gone =
      process_navigated_too_often_ ? ProcessGoneReason::kNavigatedTooOften : ProcessGoneReasonOf(reason);
  process_navigated_too_often_ = false;
  if (handles_) handles_->answer_deadline.Remove();
  if (closed_) return;
  ReleaseKeys();
  CefRefPtr<BrowserImpl> self(this);
  cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: status = TS_PROCESS_CRASHED; break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: status = TS_PROCESS_OOM; break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: status = TS_PROCESS_WAS_KILLED; break;
  }
  CEF_LOG_WARN("web process of browser {} ended ({}){}", id_, static_cast<int>(reason),
               ending_process_ ? ": the page loads again" : "");
  if (auto handler = RequestHandler()) handler->OnRenderProcessTerminated(this, status);
  // A process that ended does not keep anybody waiting any more.
  ReportResponsive(true);
  // The view forgets its address once the end has been told.
  const std::string url = CurrentUrl();
  if (ending_process_ || closed_ || process_gone_shown_ || url.empty()) return;
  // Shown once every view of the ended process has heard of its end.
  process_end_reason_ = gone;
  process_end_url_ = url;
  handles_->process_gone_page.Reset(g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* browser = static_cast<BrowserImpl*>(data);
        browser->handles_->process_gone_page.Expired();
        CefRefPtr<BrowserImpl> guard(browser);
        browser->ShowProcessGonePage(browser->process_end_reason_, browser->process_end_url_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

void BrowserImpl::ForgetProcessGone() {
  process_gone_shown_ = false;
  if (handles_) handles_->process_gone_page.Remove();
}

void BrowserImpl::ShowProcessGonePage(ProcessGoneReason reason, const std::string& url) {
  if (!view() || closed_ || has_web_process_) return;
  process_gone_shown_ = true;
  // Loaded for the page's address: a reload (the user's ⟳) loads the page itself again.
  ReportReplacedLoad(load_.ReplaceUncommitted());
  load_.Requested(url);
  webkit_web_view_load_alternate_html(view(), ProcessGonePage(reason).c_str(), url.c_str(), nullptr);
}

}  // namespace cef_internal
