/*
 * Implements the engine's browser object on WebKitGTK: each browser owns one WebKitWebView and,
 * for top-level and windowless kinds, a GTK window, with every GTK and WebKit object it holds kept
 * in a Handles bundle that TearDown drops in one step. Create builds the view, sharing a web
 * process with a related or already shown view, places it as the window info asks, registers the
 * browser with the EngineContext and posts OnAfterCreated. Close ends a lone web process, unlinks
 * devtools, tears down, posts OnBeforeClose and removes the browser from the context. Windowless
 * browsers render into a GtkOffscreenWindow, and an idle-time paint hands its pixels to the render
 * handler as BGRA.
 */
#include "cef/internal/browser_impl.h"

#include <gtk/gtk.h>

#include <vector>

#include "cef/cef_native_window.h"
#include "cef/cef_task.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/frame_impl.h"
#include "cef/internal/offscreen_popup.h"

namespace cef_internal {
namespace {

// Size used when the window info or the render handler gives no positive width or height.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

}  // namespace

BrowserImpl::Handles::~Handles() = default;

// The Handles bundle exists from construction, so Create can fill it at once; TearDown moves it
// out, after which handles_ is null.
BrowserImpl::BrowserImpl(int id, Kind kind, CefRefPtr<CefClient> client)
    : id_(id), kind_(kind), client_(std::move(client)), handles_(std::make_unique<Handles>()) {}

// A browser released without Close still drops its devtools and everything it holds.
BrowserImpl::~BrowserImpl() { TearDown(); }

CefRefPtr<BrowserImpl> BrowserImpl::Create(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                           const std::string& url, WebKitWebView* related) {
  EngineContext* context = EngineContext::Get();
  if (!context) return nullptr;
  // Windowless wins over child: window info with both flags set gives an off-screen browser, and
  // neither flag gives a top-level window.
  Kind kind = info.windowless_rendering_enabled ? Kind::kWindowless
              : info.child                      ? Kind::kChild
                                                : Kind::kTopLevel;
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(context->NextBrowserId(), kind, client);
  // Only browsers created with a related view count as popups, which holds back the showing of
  // their window.
  browser->is_popup_ = related != nullptr;

  // A page of the web application starts at once in the process of one already shown;
  // a page of another site is moved to a process of its own before it loads.
  WebKitWebView* share = related ? related : context->ViewToShareProcessWith();
  GObjectPtr<WebKitSettings> settings(context->NewViewSettings());
  // A related view takes its web context from the view it is related to (every view here
  // has the engine's one context); WebKit refuses both properties together.
  GtkWidget* view = share ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", share, "settings",
                                                    settings.get(), nullptr))
                          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context->web_context(),
                                                    "settings", settings.get(), nullptr));
  Handles& handles = *browser->handles_;
  // g_object_ref_sink takes the new widget's floating reference, so the handle owns the view and
  // it survives removal from a container.
  handles.view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  handles.destroy.Set(view);
  handles.view_handlers.Watch(view, browser.get());
  g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), browser.get());
  ConnectViewEvents(browser.get());

  switch (kind) {
    case Kind::kChild:
      gtk_widget_show(view);
      // A child with no parent widget is shown but placed nowhere.
      if (info.parent_window) CefSetWindowParent(view, info.parent_window, info.bounds);
      break;
    case Kind::kWindowless:
      browser->OpenWindowless(info);
      break;
    default:
      browser->OpenTopLevel(info);
      break;
  }
  // Registration comes after the widgets exist and OnAfterCreated runs only from the posted task,
  // so the handler never sees a half-built browser; navigation starts after registration.
  browser->Register();
  // An empty URL leaves the view blank.
  if (!url.empty()) browser->Navigate(url);
  return browser;
}

void BrowserImpl::Register() {
  EngineContext::Get()->AddBrowser(this);
  // The closure holds a reference, so the browser lives at least until OnAfterCreated has run,
  // even if it is closed in between.
  CefRefPtr<BrowserImpl> self(this);
  CefPostTask(TID_UI, CefCreateClosureTask([self] {
                if (auto handler = self->LifeSpanHandler()) handler->OnAfterCreated(self.get());
              }));
}

void BrowserImpl::OpenTopLevel(const CefWindowInfo& info) {
  // AdoptWindow keeps the window in the handles the same way the view is kept.
  GtkWidget* window = AdoptWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(GTK_WINDOW(window), info.window_name.c_str());
  // Non-positive bounds fall back per side: bounds 0×0 give 800×600, 1024×0 gives 1024×600.
  gtk_window_set_default_size(GTK_WINDOW(window),
                              info.bounds.width > 0 ? info.bounds.width : kDefaultWidth,
                              info.bounds.height > 0 ? info.bounds.height : kDefaultHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view()));
  gtk_widget_show(GTK_WIDGET(view()));
  // A popup's window appears when its page is ready (WebKit's "ready-to-show").
  if (!is_popup_) gtk_widget_show(window);
}

GtkWidget* BrowserImpl::AdoptWindow(GtkWidget* window) {
  // Sinks the floating reference so the handles own the new window; returns the same pointer for
  // chaining.
  handles_->window.reset(GTK_WIDGET(g_object_ref_sink(window)));
  handles_->destroy.Set(window);
  handles_->window_handlers.Watch(window, this);
  return window;
}

void BrowserImpl::OpenWindowless(const CefWindowInfo&) {
  OpenOffscreenWindow(GTK_WIDGET(view()));
  // Only windowless page views get this hook; an inspector view adopted off screen does not.
  g_signal_connect(view(), "show-option-menu", G_CALLBACK(OnShowOptionMenu), this);
}

// A <select> opens its list: an off-screen page has no screen to put a menu on, so the
// list becomes a picture of its own that the owner paints over the page.
gboolean BrowserImpl::OnShowOptionMenu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent*,
                                       GdkRectangle* rectangle, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  // Returning FALSE for a missing rectangle or a closed browser leaves the list to WebKit's own
  // handling.
  if (!rectangle || self->closed_) return FALSE;
  std::unique_ptr<OffscreenPopup>& popup = self->handles_->popup;
  // Any list still open is destroyed before the new one is built, so at most one exists.
  popup.reset();
  popup = std::make_unique<OffscreenPopup>(self, menu, *rectangle, gtk_widget_get_allocated_width(GTK_WIDGET(view)),
                                           gtk_widget_get_allocated_height(GTK_WIDGET(view)));
  popup->Show();
  // TRUE tells WebKit the list is handled here.
  return TRUE;
}

void BrowserImpl::OnPopupClosed() {
  // The list may still be on the stack: it goes once the call has returned.
  if (!popup()) return;
  // Releasing first makes popup() null at once, so a second call in the same dispatch returns
  // early; the idle callback deletes the object after the current call stack has unwound.
  OffscreenPopup* closing = handles_->popup.release();
  g_idle_add(+[](gpointer popup) -> gboolean {
    delete static_cast<OffscreenPopup*>(popup);
    return G_SOURCE_REMOVE;
  }, closing);
}

void BrowserImpl::OpenOffscreenWindow(GtkWidget* content) {
  // Set first, because OffscreenWidget, which WasResized below relies on, returns null until this
  // flag is on.
  offscreen_ = true;
  GtkWidget* window = AdoptWindow(gtk_offscreen_window_new());
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show(content);
  // Any damage to the off-screen window schedules a repaint through Invalidate.
  g_signal_connect(window, "damage-event", G_CALLBACK(OnOffscreenDamage), this);
  // The embedder and cursor hooks need the view's GdkWindow, which exists only once the view is
  // realized.
  g_signal_connect(content, "realize", G_CALLBACK(OnOffscreenViewRealized), this);
  // Sizing before the window is shown lets its first layout use the render handler's view rect.
  WasResized();
  gtk_widget_show(window);
}

GtkWidget* BrowserImpl::OffscreenWidget() const {
  if (!offscreen_ || closed_ || !handles_) return nullptr;
  // A devtools browser paints the inspector's view, having no page view of its own.
  if (kind_ == Kind::kDevTools) return inspector_view();
  return view() ? GTK_WIDGET(view()) : nullptr;
}

void BrowserImpl::AdoptInspectorView(GtkWidget* inspector_view) {
  // Only the first inspector view is adopted; a repeated open or a closed browser does nothing.
  if (!inspector_view || this->inspector_view() || closed_) return;
  handles_->inspector_view.Borrow(inspector_view);
  handles_->inspector_view_handlers.Watch(inspector_view, this);
  if (GtkWidget* parent = gtk_widget_get_parent(inspector_view)) {
    // The extra reference keeps the view alive after removal from its old parent drops that
    // parent's reference, until the off-screen window holds it.
    g_object_ref(inspector_view);
    gtk_container_remove(GTK_CONTAINER(parent), inspector_view);
    OpenOffscreenWindow(inspector_view);
    g_object_unref(inspector_view);
  } else {
    OpenOffscreenWindow(inspector_view);
  }
  handles_->inspector_view.ShownIn(window());
}

void BrowserImpl::TearDown() {
  // The tools close first: that closes this browser's inspector, which is still held here.
  if (devtools_) {
    // A local reference keeps the tools alive through their own Close, which clears devtools_ on
    // this browser.
    CefRefPtr<BrowserImpl> devtools = devtools_;
    devtools->Close();
  }
  // The handles go in the order their declaration gives; what runs meanwhile finds none.
  std::unique_ptr<Handles> closing = std::move(handles_);
}

void BrowserImpl::Close() {
  CEF_CHECK_THREAD(thread_checker_);
  // Close runs once; later calls, including the one from OnViewDestroyed, return at once.
  if (closed_) return;
  closed_ = true;
  // Keeps the browser alive until the posted OnBeforeClose has run.
  CefRefPtr<BrowserImpl> self(this);
  // WebKit lets a process that no view uses any more end by itself, after a while when it
  // is busy in a page's endless script: it ends now.
  EngineContext* engine = EngineContext::Get();
  // The check needs the view, so it runs before TearDown drops the handles.
  if (view() && engine && engine->IsOnlyViewOfItsProcess(*this)) {
    CEF_LOG_INFO("web process of browser {} ends with its last view", id_);
    EndWebProcess();
  }
  // Closing a devtools browser unlinks it from the page it inspects and closes that page's
  // inspector; the identity check skips a page already linked to other tools.
  if (kind_ == Kind::kDevTools) {
    BrowserImpl* inspected = inspected_;
    inspected_ = nullptr;
    if (inspected && inspected->devtools_.get() == this) {
      // Cleared before the inspector closes, so OnInspectorClosed, if the close raises it, finds
      // no tools and does not call Close again.
      inspected->devtools_ = nullptr;
      if (WebKitWebInspector* inspector = inspected->inspector()) webkit_web_inspector_close(inspector);
    }
  }
  TearDown();
  // OnBeforeClose runs from the queue, so only after Close has returned and the browser has left
  // the context.
  CefPostTask(TID_UI, CefCreateClosureTask([self] {
                if (auto handler = self->LifeSpanHandler()) handler->OnBeforeClose(self.get());
              }));
  if (EngineContext* context = EngineContext::Get()) context->RemoveBrowser(id_);
}

void BrowserImpl::Abandon() {
  // Drops the browser without Close's other steps: no process ending, no OnBeforeClose and no
  // removal from the context; the links are cleared first so TearDown closes no tools.
  closed_ = true;
  inspected_ = nullptr;
  devtools_ = nullptr;
  TearDown();
}

void BrowserImpl::OnViewDestroyed(GtkWidget*, gpointer self) {
  // The widget died with its parent window: the browser closes with it.
  static_cast<BrowserImpl*>(self)->Close();
}

bool BrowserImpl::CanGoBack() {
  CEF_CHECK_THREAD(thread_checker_);
  return view() && webkit_web_view_can_go_back(view());
}
bool BrowserImpl::CanGoForward() {
  CEF_CHECK_THREAD(thread_checker_);
  return view() && webkit_web_view_can_go_forward(view());
}

void BrowserImpl::GoBack() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  ForgetProcessGone();
  webkit_web_view_go_back(view());
}

void BrowserImpl::GoForward() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  ForgetProcessGone();
  webkit_web_view_go_forward(view());
}

bool BrowserImpl::IsLoading() {
  CEF_CHECK_THREAD(thread_checker_);
  return view() && webkit_web_view_is_loading(view());
}

void BrowserImpl::Reload() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  EndUnansweringProcess();
  ForgetProcessGone();
  webkit_web_view_reload(view());
}

void BrowserImpl::ReloadIgnoreCache() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  EndUnansweringProcess();
  ForgetProcessGone();
  webkit_web_view_reload_bypass_cache(view());
}

void BrowserImpl::StopLoad() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  load_.Stopped();
  webkit_web_view_stop_loading(view());
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  CEF_CHECK_THREAD(thread_checker_);
  if (closed_) return nullptr;
  // Each call builds a new FrameImpl, so two calls never return the same pointer.
  return new FrameImpl(this);
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64_t identifier) {
  CEF_CHECK_THREAD(thread_checker_);
  // The main frame's identifier is the browser id; any other identifier must name a known
  // sub-frame, or the result is null.
  if (identifier == id_) return GetMainFrame();
  const std::string* url = closed_ ? nullptr : SubFrameUrl(identifier);
  return url ? new FrameImpl(this, identifier, *url) : nullptr;
}

std::string BrowserImpl::CurrentUrl() const {
  const char* uri = view() ? webkit_web_view_get_uri(view()) : nullptr;
  // No view or no loaded URI gives an empty string.
  return uri ? uri : "";
}

CefWindowHandle BrowserImpl::GetWindowHandle() {
  CEF_CHECK_THREAD(thread_checker_);
  // Off-screen and closed browsers hand out no widget.
  if (closed_ || offscreen_) return nullptr;
  if (kind_ == Kind::kDevTools) {
    // The tools' widget is the inspector's view of the inspected page, null until that inspector
    // exists.
    if (!inspected_ || !inspected_->inspector()) return nullptr;
    WebKitWebViewBase* inspector_view = webkit_web_inspector_get_web_view(inspected_->inspector());
    return inspector_view ? GTK_WIDGET(inspector_view) : nullptr;
  }
  return GTK_WIDGET(view());
}

void BrowserImpl::SetFocus(bool focus) {
  CEF_CHECK_THREAD(thread_checker_);
  // Only gaining focus is acted on; SetFocus(false) does nothing.
  if (view() && focus) gtk_widget_grab_focus(GTK_WIDGET(view()));
}

void BrowserImpl::WasHidden(bool hidden) {
  CEF_CHECK_THREAD(thread_checker_);
  if (!OffscreenWidget()) return;
  // An off-screen page keeps running; hiding only stops the painting.
  hidden_ = hidden;
  // Hiding cancels a pending paint; showing again schedules one at once so the owner gets a fresh
  // picture.
  if (hidden) handles_->paint.Remove();
  if (!hidden) Invalidate(PET_VIEW);
}

void BrowserImpl::WasResized() {
  CEF_CHECK_THREAD(thread_checker_);
  GtkWidget* content = OffscreenWidget();
  GtkWidget* window = this->window();
  if (!content || !window) return;
  // Starts from 800×600 so a handler that leaves the rect untouched still yields a size; a zero or
  // negative side then becomes 1.
  CefRect rect(0, 0, kDefaultWidth, kDefaultHeight);
  if (auto handler = RenderHandler()) handler->GetViewRect(this, rect);
  const int width = rect.width > 0 ? rect.width : 1;
  const int height = rect.height > 0 ? rect.height : 1;
  gtk_widget_set_size_request(content, width, height);
  gtk_window_resize(GTK_WINDOW(window), width, height);
}

void BrowserImpl::Invalidate(cef_paint_element_type_t type) {
  CEF_CHECK_THREAD(thread_checker_);
  // At most one paint waits at a time, so damage events while it waits fold into it; popup paints
  // are not produced here.
  if (!OffscreenWidget() || hidden_ || type != PET_VIEW || handles_->paint.active()) return;
  handles_->paint.Reset(g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<BrowserImpl*>(data);
        // The source is marked gone before painting, so damage raised during the paint can
        // schedule the next one.
        self->handles_->paint.Expired();
        // The reference keeps the browser alive if the render handler closes it during OnPaint.
        CefRefPtr<BrowserImpl> guard(self);
        self->PaintNow();
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

gboolean BrowserImpl::OnOffscreenDamage(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<BrowserImpl*>(self)->Invalidate(PET_VIEW);
  // FALSE lets the damage event go on to other handlers.
  return FALSE;
}

// Where an off-screen point is on the screen, as the owner places the picture: GTK asks
// this to put menus and tooltips of the page next to what the user sees.
static gboolean OnToEmbedder(GdkWindow*, gdouble x, gdouble y, gdouble* out_x, gdouble* out_y, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  // The owner's handler maps view coordinates to screen ones; without a handler the point stays as
  // it is. Fractions are dropped.
  int screen_x = static_cast<int>(x), screen_y = static_cast<int>(y);
  if (auto handler = self->RenderHandler()) handler->GetScreenPoint(self, screen_x, screen_y, screen_x, screen_y);
  *out_x = screen_x;
  *out_y = screen_y;
  return TRUE;
}

static gboolean OnFromEmbedder(GdkWindow*, gdouble x, gdouble y, gdouble* out_x, gdouble* out_y, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  int origin_x = 0, origin_y = 0;
  // The reverse mapping subtracts where the view's origin lies on screen: origin (100, 50) and
  // screen point (130, 70) give (30, 20).
  if (auto handler = self->RenderHandler()) handler->GetScreenPoint(self, 0, 0, origin_x, origin_y);
  *out_x = x - origin_x;
  *out_y = y - origin_y;
  return TRUE;
}

void BrowserImpl::OnOffscreenViewRealized(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  if (!self->handles_) return;
  if (GdkWindow* offscreen = self->window() ? gtk_widget_get_window(self->window()) : nullptr) {
    // The embedder is set once per off-screen window, to the screen's root window, so GTK asks the
    // coordinate signals below.
    if (!gdk_offscreen_window_get_embedder(offscreen)) {
      gdk_offscreen_window_set_embedder(offscreen, gdk_screen_get_root_window(gdk_window_get_screen(offscreen)));
      self->handles_->embedder_handlers.Watch(offscreen, self);
      g_signal_connect(offscreen, "to-embedder", G_CALLBACK(OnToEmbedder), self);
      g_signal_connect(offscreen, "from-embedder", G_CALLBACK(OnFromEmbedder), self);
    }
  }
  GdkWindow* window = gtk_widget_get_window(widget);
  // Only the first GdkWindow realized gets the cursor watch; a later realize keeps the first.
  if (!window || self->handles_->cursor_window) return;
  self->handles_->cursor_window = RefObject(window);
  self->handles_->cursor_handlers.Watch(window, self);
  g_signal_connect(window, "notify::cursor", G_CALLBACK(OnOffscreenCursor), self);
}

// The page changed its pointer: the owner shows it over its picture of the page.
void BrowserImpl::OnOffscreenCursor(GObject* window, GParamSpec*, gpointer data) {
  CefRefPtr<BrowserImpl> self(static_cast<BrowserImpl*>(data));
  auto handler = self->RenderHandler();
  if (!handler) return;
  GdkCursor* cursor = gdk_window_get_cursor(GDK_WINDOW(window));
  struct Named {
    const char* name;
    cef_cursor_type_t type;
  };
  static constexpr Named kNamed[] = {{"pointer", CT_HAND}, {"text", CT_IBEAM}, {"crosshair", CT_CROSS},
                                     {"wait", CT_WAIT},     {"help", CT_HELP},  {"progress", CT_WAIT}};
  // A cursor matching no entry reports as the plain pointer; both wait and progress map to
  // CT_WAIT.
  cef_cursor_type_t type = CT_POINTER;
  GdkDisplay* display = gdk_window_get_display(GDK_WINDOW(window));
  for (const Named& named : kNamed) {
    // Named cursors are cached per display: the page's is the same object.
    GObjectPtr<GdkCursor> candidate(gdk_cursor_new_from_name(display, named.name));
    // Cursors are compared by object identity; if several entries matched, the last would win.
    if (cursor && candidate.get() == cursor) type = named.type;
  }
  handler->OnCursorChange(self.get(), cursor, type, CefCursorInfo());
}

void BrowserImpl::PaintNow() {
  auto handler = RenderHandler();
  if (!handler || !window() || !OffscreenWidget() || hidden_) return;
  GObjectPtr<GdkPixbuf> pixbuf(gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window())));
  if (!pixbuf) return;
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf.get());
  // Output rows are packed at width*4 bytes, while source rows use the pixbuf's own stride.
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = source + static_cast<size_t>(y) * stride;
    unsigned char* out = bgra.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, row += channels, out += 4) {
      // Pixbuf bytes are in RGB(A) order; swapping bytes 0 and 2 gives BGRA, and a three-channel
      // pixbuf gets opaque alpha 0xff.
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
      out[3] = channels == 4 ? row[3] : 0xff;
    }
  }
  // The dirty list is always the whole view.
  handler->OnPaint(this, PET_VIEW, {CefRect(0, 0, width, height)}, bgra.data(), width, height);
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                               const CefBrowserSettings&, const CefPoint&) {
  CEF_CHECK_THREAD(thread_checker_);
  WebKitWebView* view = this->view();
  if (!view) return;
  // The inspector's signals are connected once per browser; later calls reuse them.
  if (!inspector()) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    handles_->inspector = RefObject(inspector);
    handles_->inspector_handlers.Watch(inspector, this);
    g_signal_connect(inspector, "closed", G_CALLBACK(OnInspectorClosed), this);
    g_signal_connect(inspector, "open-window", G_CALLBACK(OnInspectorOpen), this);
    g_signal_connect(inspector, "attach", G_CALLBACK(OnInspectorOpen), this);
  }
  if (!devtools_) {
    // The inspector can only be shown with developer extras on in the page's settings.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    EngineContext* context = EngineContext::Get();
    // Without an engine context no tools are made and the inspector is not shown.
    if (!context) return;
    // The tools browser starts with no view or window; off screen it gets the inspector's view
    // when the inspector opens.
    devtools_ = new BrowserImpl(context->NextBrowserId(), Kind::kDevTools, client);
    devtools_->inspected_ = this;
    // Shown off screen, the tools paint into the client's render handler.
    devtools_->offscreen_ = window_info.windowless_rendering_enabled;
    devtools_->Register();
  }
  webkit_web_inspector_show(inspector());
}

// The inspector wants a window, or to sit beside the page: tools shown off screen take
// its view instead.
gboolean BrowserImpl::OnInspectorOpen(WebKitWebInspector* inspector, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  CefRefPtr<BrowserImpl> devtools = self->devtools_;
  // FALSE leaves WebKit to open its own window or attach beside the page, as for tools not shown
  // off screen.
  if (!devtools || !devtools->offscreen_) return FALSE;
  WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
  if (!view) return FALSE;
  devtools->AdoptInspectorView(GTK_WIDGET(view));
  return TRUE;
}

// The inspector closing on its own closes the tools browser too.
void BrowserImpl::OnInspectorClosed(WebKitWebInspector*, gpointer self) {
  auto* browser = static_cast<BrowserImpl*>(self);
  if (CefRefPtr<BrowserImpl> devtools = browser->devtools_) devtools->Close();
}

void BrowserImpl::CloseDevTools() {
  CEF_CHECK_THREAD(thread_checker_);
  if (CefRefPtr<BrowserImpl> devtools = devtools_) devtools->Close();
}

void BrowserImpl::StartDownload(const CefString& url) {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view() || url.empty()) return;
  GObjectPtr<WebKitDownload> download(webkit_web_view_download_uri(view(), url.c_str()));
}

void BrowserImpl::Print() {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view()));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view()));
  // The print dialog gets the view's top-level as parent only when that is a GtkWindow; otherwise
  // it has none.
  webkit_print_operation_run_dialog(operation.get(),
                                    GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
}

void BrowserImpl::Navigate(const std::string& url) {
  CEF_CHECK_THREAD(thread_checker_);
  EngineContext* context = EngineContext::Get();
  if (!context || !view()) return;
  CefRefPtr<BrowserImpl> self(this);
  // Loading waits until the context lets this page load; the closure keeps the browser alive and
  // rechecks the view, which may be gone by then.
  context->RunWhenPageMayLoad(id_, url, [self, url] {
    if (!self->view()) return;
    self->ForgetProcessGone();
    // The start the view reports next is this load's own, not a replacing one.
    self->ReportReplacedLoad(self->load_.ReplaceUncommitted());
    self->load_.Requested(url);
    webkit_web_view_load_uri(self->view(), url.c_str());
  });
}

void BrowserImpl::ReportReplacedLoad(const std::string& replaced_url) {
  // An empty replaced URL means no earlier load was pending, so nothing is reported.
  if (replaced_url.empty()) return;
  if (auto handler = LoadHandler()) {
    handler->OnLoadError(this, GetMainFrame(), ERR_ABORTED, "Navigation aborted", replaced_url);
  }
}

void BrowserImpl::SendToPage(const char* name, GVariant* floating_parameters) {
  CEF_CHECK_THREAD(thread_checker_);
  // The new message is floating; when it cannot be sent it is sunk and released, freeing it and
  // its parameters.
  WebKitUserMessage* message = webkit_user_message_new(name, floating_parameters);
  if (!view()) {
    g_object_unref(g_object_ref_sink(message));
    return;
  }
  webkit_web_view_send_message_to_page(view(), message, nullptr, nullptr, nullptr);
}

void BrowserImpl::ExecuteEditingCommand(const char* command) {
  CEF_CHECK_THREAD(thread_checker_);
  if (view()) webkit_web_view_execute_editing_command(view(), command);
}

void BrowserImpl::RunScript(const std::string& code, const std::string& script_url) {
  CEF_CHECK_THREAD(thread_checker_);
  if (!view()) return;
  // The length is passed explicitly, and no result callback is given, so the script's value is
  // discarded; an empty script URL passes null.
  webkit_web_view_evaluate_javascript(view(), code.c_str(), static_cast<gssize>(code.size()),
                                      nullptr, script_url.empty() ? nullptr : script_url.c_str(),
                                      nullptr, nullptr, nullptr);
}

CefRefPtr<CefLifeSpanHandler> BrowserImpl::LifeSpanHandler() const {
  // Each handler getter gives null when there is no client or the client offers none, so callers
  // test before use.
  return client_ ? client_->GetLifeSpanHandler() : nullptr;
}
CefRefPtr<CefLoadHandler> BrowserImpl::LoadHandler() const {
  return client_ ? client_->GetLoadHandler() : nullptr;
}
CefRefPtr<CefDisplayHandler> BrowserImpl::DisplayHandler() const {
  return client_ ? client_->GetDisplayHandler() : nullptr;
}
CefRefPtr<CefRequestHandler> BrowserImpl::RequestHandler() const {
  return client_ ? client_->GetRequestHandler() : nullptr;
}
CefRefPtr<CefContextMenuHandler> BrowserImpl::ContextMenuHandler() const {
  return client_ ? client_->GetContextMenuHandler() : nullptr;
}
CefRefPtr<CefDownloadHandler> BrowserImpl::DownloadHandler() const {
  return client_ ? client_->GetDownloadHandler() : nullptr;
}
CefRefPtr<CefJSDialogHandler> BrowserImpl::JSDialogHandler() const {
  return client_ ? client_->GetJSDialogHandler() : nullptr;
}
CefRefPtr<CefDialogHandler> BrowserImpl::DialogHandler() const {
  return client_ ? client_->GetDialogHandler() : nullptr;
}
CefRefPtr<CefRenderHandler> BrowserImpl::RenderHandler() const {
  return client_ ? client_->GetRenderHandler() : nullptr;
}

}  // namespace cef_internal

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&,
                                   CefRefPtr<CefDictionaryValue>, CefRefPtr<CefRequestContext>) {
  // Settings, extra information and request context are ignored; false comes only when no engine
  // context exists.
  return cef_internal::BrowserImpl::Create(window_info, client, url.ToString(), nullptr) != nullptr;
}
