#pragma once
// One browser: a WebKitWebView, its native host widget and the client it reports to.
// Made and used on the engine's UI thread only: the program's calls (CefBrowser,
// CefBrowserHost) and the layer's loads and closing are checked. A reference may be let go
// on any thread. The engine context holds a reference from creation until the browser
// closes.

#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/cef_client.h"
#include "platform/glib_ptr.h"
#include "cef/internal/gtk_handles.h"
#include "cef/internal/key_hold.h"
#include "cef/internal/load_tracker.h"
#include "cef/internal/navigation_flood.h"
#include "cef/internal/popup_gate.h"
#include "cef/internal/process_gone_page.h"
#include "cef/internal/process_run_clock.h"
#include "cef/internal/thread_check.h"

namespace cef_internal {

class OffscreenPopup;

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  enum class Kind { kChild, kTopLevel, kWindowless, kDevTools };

  // Creates the view and registers the browser; OnAfterCreated is posted. `related`
  // is the opener of a popup (shares its web process, as WebKit requires), else null: the
  // view is then related to one showing the web application (engine_context.h).
  static CefRefPtr<BrowserImpl> Create(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                       const std::string& url, WebKitWebView* related);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == static_cast<CefBrowser*>(this);
  }
  bool IsPopup() override { return is_popup_; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override { Close(); }
  CefWindowHandle GetWindowHandle() override;
  CefRefPtr<CefClient> GetClient() override { return client_; }
  void SetFocus(bool focus) override;
  void WasHidden(bool hidden) override;
  void WasResized() override;
  void Invalidate(cef_paint_element_type_t type) override;
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& inspect_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override { return devtools_ != nullptr; }
  void StartDownload(const CefString& url) override;
  void Print() override;
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouse_up,
                           int click_count) override;
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) override;
  void SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) override;
  void SendFocusEvent(bool set_focus) override;
  void ImeCommitText(const CefString& text, const CefRange& replacement_range,
                     int relative_cursor_pos) override;
  void SendCaptureLostEvent() override;

  // Layer internals, engine UI thread only (the view's signals call them there).
  WebKitWebView* view() const { return handles_ ? handles_->view.get() : nullptr; }
  bool closed() const { return closed_; }
  Kind kind() const { return kind_; }
  // What the main frame is loading; the view's load signals drive it (view_events.cc).
  LoadTracker& load() { return load_; }
  const LoadTracker& load() const { return load_; }
  // The handler hears of a replaced load (LoadTracker::ReplaceUncommitted) as aborted.
  void ReportReplacedLoad(const std::string& replaced_url);
  std::string CurrentUrl() const;

  // Loads the address once no cookie write is pending.
  void Navigate(const std::string& url);
  // Sends a catalogue message to the page's web process.
  void SendToPage(const char* name, GVariant* floating_parameters);
  void ExecuteEditingCommand(const char* command);
  void RunScript(const std::string& code, const std::string& script_url);
  void TrackDownload(WebKitDownload* download);

  // The web process that shows the page. Known when the process named itself for the
  // page now shown (OnProcessNamed); HasWebProcess false while the view shows no page of a
  // process (before its first page commits, after its process ended).
  bool HasWebProcess() const { return has_web_process_; }
  // False from the moment the handler heard that the process does not answer.
  bool ProcessAnswers() const { return !reported_unresponsive_; }
  const std::string& ProcessName() const { return process_name_; }
  // When that process started, as it told (clock ticks after boot; 0: not known), by which
  // the engine's owner of the web processes finds it (web_processes.h).
  uint64_t ProcessStartedTicks() const { return process_started_ticks_; }
  // The process that shows the page named itself and told its start time.
  void OnProcessNamed(const std::string& name, uint64_t started_ticks);
  // The web process `process` holds more memory than its limit: it is ended as WebKit ends
  // such a process, and each of its views says so (call it for each, then
  // EndWebProcessOverLimit on one). Also for a view whose page has not named its process yet
  // (one WebKit shows again from its back/forward cache names it at its "pageshow"), which
  // may be that process's: it says so if its process ends before its page names another.
  void MarkProcessOverMemoryLimit(const std::string& process) { memory_ended_process_ = process; }
  void EndWebProcessOverLimit();
  // WebKit asks whether the page or one of its frames may navigate (within its document
  // too). A page that navigates far too often (navigation_flood.h) has its process ended,
  // from the loop ahead of WebKit's further questions, and the view says why.
  void CountNavigation();
  // The main frame committed a new document, maybe in another process; its popups start
  // afresh.
  void OnPageCommitted();
  PopupGate& popup_gate() { return popup_gate_; }
  // The view's "is-web-process-responsive" changed: WebKit's word that the process does
  // not answer starts the engine's own question (CheckProcessAnswers); its word that it
  // answers is told to the handler.
  void OnResponsivenessChanged();
  // The user pressed a button or key in the view, or WebKit suspects the process: it is
  // asked, and taken as not answering (until it does) when no answer came by the time it
  // has had kAnswerTimeout to give one (process_run_clock.h: the time it waited for a
  // processor is the machine's, not the page's).
  void CheckProcessAnswers();
  static constexpr std::chrono::milliseconds kAnswerTimeout{3000};
  // The wall clock's bound on that: a stuck page is told within it on any machine.
  static constexpr std::chrono::milliseconds kAnswerLatest{30000};
  // The user pressed a button in the page: the keys typed next wait until the page has
  // taken the press (OnPressSeen), so that they reach what the press focused.
  void HoldKeysForPress();
  // True when the key event waits (the view's handlers stop it; it comes again later).
  bool KeepKey(const GdkEvent* event);
  // The page took a press: the keys that waited go to the view, in order.
  void OnPressSeen() { ReleaseKeys(); }
  // The web process ended: the handler hears of it and, unless the browser closes or
  // reloads, the view says so (process_gone_page.h).
  void OnWebProcessEnded(WebKitWebProcessTerminationReason reason);

  // The widget is gone or the program closes the browser: tear down, then
  // OnBeforeClose once. Safe to call more than once.
  void Close();
  // The engine shuts down: tear down without notifications.
  void Abandon();

  CefRefPtr<CefLifeSpanHandler> LifeSpanHandler() const;
  CefRefPtr<CefLoadHandler> LoadHandler() const;
  CefRefPtr<CefDisplayHandler> DisplayHandler() const;
  CefRefPtr<CefRequestHandler> RequestHandler() const;
  CefRefPtr<CefContextMenuHandler> ContextMenuHandler() const;
  CefRefPtr<CefDownloadHandler> DownloadHandler() const;
  CefRefPtr<CefJSDialogHandler> JSDialogHandler() const;
  CefRefPtr<CefDialogHandler> DialogHandler() const;
  CefRefPtr<CefRenderHandler> RenderHandler() const;

  // Sub-frames of the page now shown, by the identifier the web process gave them. What
  // the web process reports describes the page; it never decides what pages may do.
  const std::string* SubFrameUrl(int64_t id) const;
  // A new document in a sub-frame: its load starts and its address changes.
  void OnSubFrameNavigated(int64_t id, const std::string& url);
  // The sub-frame's document has loaded.
  void OnSubFrameLoaded(int64_t id, const std::string& url);
  // A request for a sub-frame's document: its failure is the frame's load error.
  void TrackSubFrameRequest(WebKitWebResource* resource, const std::string& url);
  void RememberSubFrameStatus(const std::string& url, int status);
  void ReportSubFrameError(const std::string& url, cef_errorcode_t code, const std::string& text);
  // The sub-frame shows its document again without loading it (the page came back from
  // WebKit's back/forward cache): known again by its identifier; no load is reported.
  void OnSubFrameShownAgain(int64_t id, const std::string& url);
  // The main frame shows a new document: the old one's frames are gone. A page of a history
  // entry whose page held a frame of another origin starts out holding one (see
  // Handles::entries_with_frames_of_another_origin).
  void ForgetSubFrames();
  // The page now shown holds (or held) a sub-frame that may be of another origin than its
  // own (PopupGate::IsFrameOfAnotherOrigin), as the requests and reports of its frames say.
  bool HasFrameOfAnotherOrigin() const { return frame_of_another_origin_; }

  // Windowless browsers: render the current pixels to the render handler.
  void PaintNow();
  // The widget that off-screen input goes to: the page's view, or the developer tools'
  // view shown off screen; null for browsers with a window.
  GtkWidget* OffscreenWidget() const;
  // The drop-down list of an off-screen page has closed (offscreen_popup.h).
  void OnPopupClosed();

 private:
  BrowserImpl(int id, Kind kind, CefRefPtr<CefClient> client);
  ~BrowserImpl();

  void Register();
  void TearDown();
  void OpenWindowless(const CefWindowInfo& info);
  void OpenTopLevel(const CefWindowInfo& info);
  // Ends the view's web process now (the view then has none).
  void EndWebProcess();
  // Ends a web process that does not answer, so that the reload that follows gets a new one.
  void EndUnansweringProcess();
  // The handler hears when the process stops or starts answering.
  void ReportResponsive(bool responsive);
  // The question to the process gets its verdict after `wait` unless answered first.
  void AwaitAnswer(std::chrono::milliseconds wait);
  // No answer yet: judged by the time the process has had since the question.
  void JudgeUnanswered();
  // The process id of the web process that shows the page; 0 while it is not known.
  pid_t WebProcessId() const;
  // Ends a hold of keys: those that waited go to the view.
  void ReleaseKeys();
  // The hold's limit passed without the page taking the press: asks the process twice in a
  // row and lets the keys go at the second answer (see HoldKeysForPress).
  void SettleHeldKeys(unsigned hold, int round);
  // In place of the page at `url`.
  void ShowProcessGonePage(ProcessGoneReason reason, const std::string& url);
  // Ends the process of a page that navigated within itself far too often.
  void EndNavigationFlood();
  // The program loads something: no page about an ended process is due or shown any more.
  void ForgetProcessGone();
  // Holds the window the layer made for this browser; returns it.
  GtkWidget* AdoptWindow(GtkWidget* window);

  static void OnViewDestroyed(GtkWidget* widget, gpointer self);
  static gboolean OnOffscreenDamage(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnOffscreenViewRealized(GtkWidget* widget, gpointer self);
  static void OnOffscreenCursor(GObject* window, GParamSpec*, gpointer self);
  static void OnInspectorClosed(WebKitWebInspector* inspector, gpointer self);
  static gboolean OnInspectorOpen(WebKitWebInspector* inspector, gpointer self);
  static gboolean OnShowOptionMenu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent* event,
                                   GdkRectangle* rectangle, gpointer self);
  // Developer tools shown off screen: the inspector's view goes into an off-screen window.
  void AdoptInspectorView(GtkWidget* inspector_view);
  void OpenOffscreenWindow(GtkWidget* content);

  // The GTK and WebKit objects an open browser holds, and its connections to them. They
  // go together when the browser closes; the browser object itself may live on a while in
  // posted tasks. Members go in reverse order of declaration, and the order matters: each
  // connection goes before its object, so no callback reaches a closing browser (the
  // view's "destroy" would close it again); the drop-down list and the watches of the
  // page's windows go before the widgets; the inspector's view leaves our window before
  // the window is destroyed, since it belongs to the inspector; the widgets are destroyed
  // before the references that kept them alive go.
  struct Handles {
    ~Handles();
    GObjectPtr<GtkWidget> window;  // a top-level or off-screen window the layer made
    GObjectPtr<WebKitWebView> view;
    // The window if there is one (the view inside goes with it), else the view, which
    // thereby leaves the program's widget it was put into.
    WidgetDestroyer destroy;
    SignalHandlers window_handlers;
    SignalHandlers view_handlers;
    BorrowedWidget inspector_view;  // developer tools shown off screen: the inspector's view
    SignalHandlers inspector_view_handlers;
    GObjectPtr<WebKitWebInspector> inspector;  // once developer tools were shown
    SignalHandlers inspector_handlers;
    GSourceHandle paint;  // the pending paint of an off-screen page
    GObjectPtr<GdkWindow> cursor_window;  // the off-screen view's window, whose cursor is watched
    SignalHandlers cursor_handlers;
    SignalHandlers embedder_handlers;  // the off-screen window's place on the screen
    std::unique_ptr<OffscreenPopup> popup;  // the open drop-down list of an off-screen page
    GSourceHandle process_gone_page;  // the pending load of the page that says the process ended
    GSourceHandle answer_deadline;    // a question to the web process awaits its answer
    GSourceHandle settle_deadline;    // held keys wait for the process's answers at most until then
    GSourceHandle navigation_flood_end;  // the end of a process whose page navigates within itself too often
    KeyHold key_hold;                 // keys typed after a press the page has not taken yet
    // The view's history entry of the page now shown, and those entries still in its history
    // whose page held a frame of another origin. WebKit may show such a page again from its
    // back/forward cache, where the frames neither load nor report before their scripts run
    // again: the page keeps the popup rule it had from its commit on (a reload of the entry
    // too, which would hold the same frames again).
    GObjectPtr<WebKitBackForwardListItem> shown_entry;
    std::vector<GObjectPtr<WebKitBackForwardListItem>> entries_with_frames_of_another_origin;
  };

  GtkWidget* window() const { return handles_ ? handles_->window.get() : nullptr; }
  WebKitWebInspector* inspector() const { return handles_ ? handles_->inspector.get() : nullptr; }
  GtkWidget* inspector_view() const { return handles_ ? handles_->inspector_view.get() : nullptr; }
  OffscreenPopup* popup() const { return handles_ ? handles_->popup.get() : nullptr; }

  ThreadChecker thread_checker_;
  const int id_;
  const Kind kind_;
  CefRefPtr<CefClient> client_;
  bool is_popup_ = false;
  bool closed_ = false;
  LoadTracker load_;
  bool has_web_process_ = false;
  std::string process_name_;
  uint64_t process_started_ticks_ = 0;
  std::string logged_process_name_;  // the process the log last named for this browser
  // The handler was told that the process does not answer, and not yet that it does.
  bool reported_unresponsive_ = false;
  // The view's process is being ended on purpose, for a reload or with the browser.
  bool ending_process_ = false;
  // The view shows (or loads) the page saying its process ended, and the program has not
  // loaded anything since: a second end shows it no more (no endless relaunching).
  bool process_gone_shown_ = false;
  ProcessGoneReason process_end_reason_ = ProcessGoneReason::kCrashed;
  // The process being ended for its memory (MarkProcessOverMemoryLimit); empty: none.
  std::string memory_ended_process_;
  // The page's navigations, and whether its process is being ended for them.
  NavigationFlood navigation_flood_;
  bool process_navigated_too_often_ = false;
  std::string process_end_url_;
  // Questions asked whether the process answers; only the last one's answer counts.
  struct AnswerQuestion;
  unsigned answer_questions_ = 0;
  // The time the process has had since the open question was asked.
  std::optional<ProcessRunClock> answer_clock_;
  // Kept keys are going to the view: they pass its handlers this time.
  bool releasing_keys_ = false;
  // Counts the holds of keys; a settling question answers only for the hold that asked it.
  unsigned key_holds_ = 0;
  PopupGate popup_gate_;
  std::map<int64_t, std::string> sub_frames_;
  // HTTP status of the last sub-frame document fetched from each address.
  std::map<std::string, int> sub_frame_status_;
  // Sub-frames whose document failed before the web process could name them.
  int64_t last_unnamed_frame_id_ = 0;
  bool frame_of_another_origin_ = false;
  // A sub-frame document at `url` belongs to the page now shown.
  void NoteSubFrameAddress(const std::string& url);
  bool offscreen_ = false;   // rendered off screen: the page's pixels go to the render handler
  bool hidden_ = false;      // an off-screen browser that its owner does not show now
  // Off-screen input: the buttons the page saw pressed and not yet released, and where.
  struct HeldButtons {
    guint mask = 0;  // bit (button - 1) per held button
    double x = 0, y = 0;
    int modifiers = 0;
  } held_buttons_;
  CefRefPtr<BrowserImpl> devtools_;     // the inspector of this browser, while open
  BrowserImpl* inspected_ = nullptr;    // for the inspector: the browser it inspects
  std::unique_ptr<Handles> handles_;    // null once the browser has closed
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Connects the view's signals to the client's handlers (view_events.cc).
void ConnectViewEvents(BrowserImpl* browser);
// Page messages from the web process (page_bridge_gate.cc).
gboolean OnPageMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer browser);
// Requests of the view: sub-frame documents among them (sub_frames.cc).
void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                           gpointer browser);
// The view's context menu (context_menu.cc).
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hit_test, gpointer browser);

}  // namespace cef_internal
