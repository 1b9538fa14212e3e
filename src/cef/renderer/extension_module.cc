// Entry point of the web-process extension: loaded by every web process of the
// engine from the "cef/" folder of the installation.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "platform/glib_ptr.h"
#include "platform/process_stat.h"
#include "cef/protocol/process_messages.h"
#include "cef/renderer/page_object.h"
#include "cef/renderer/render_bridge.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
std::unique_ptr<cef_renderer::RenderBridge> g_bridge;
// The name this process gives itself when it tells a view that it runs its page, and
// when it started (clock ticks after boot; 0: not known).
std::string g_process_name;
uint64_t g_started_ticks = 0;

// When this process started (clock ticks after boot; 0: not known): with the UI process's
// own view of its descendants it tells this process apart from every other.
uint64_t StartedTicks() {
  platform::ProcessStat stat;
  return platform::ReadProcessStat(0, &stat) ? stat.started_ticks : 0;
}

void SendToView(uint64_t page_id, GVariant* parameters, const char* name) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  WebKitUserMessage* message = webkit_user_message_new(name, parameters);
  if (!page) {
    // The floating message and parameters are sunk and dropped.
    g_object_unref(g_object_ref_sink(message));
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Sent before the document's own scripts run, so that a page which never returns to the
// event loop has still told the UI process where it runs.
void TellProcess(uint64_t page_id) {
  SendToView(page_id, cef_protocol::Encode(cef_protocol::PageProcess{g_process_name, g_started_ticks}),
             cef_protocol::PageProcess::kName);
}

// Runs `installer`, a script function of one argument, with `hook` in the frame's context.
void InstallHook(JSCContext* context, const char* installer_script, JSCValue* hook) {
  GObjectPtr<JSCValue> installer(jsc_context_evaluate(context, installer_script, -1));
  if (!installer || !jsc_value_is_function(installer.get())) {
    jsc_context_clear_exception(context);
    return;
  }
  GObjectPtr<JSCValue> ignored(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, hook, G_TYPE_NONE));
  jsc_context_clear_exception(context);
}

struct LoadHookData {
  uint64_t page_id;
  uint64_t frame_id;
};

void OnSubFrameLoaded(GPtrArray* args, gpointer data) {
  auto* hook = static_cast<LoadHookData*>(data);
  if (args->len < 1) return;
  GCharPtr url(jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0))));
  SendToView(hook->page_id,
             cef_protocol::Encode(cef_protocol::FrameLoaded{hook->frame_id, url ? url.get() : ""}),
             cef_protocol::FrameLoaded::kName);
}

// Tells the UI process when the sub-frame's new document has loaded.
void WatchSubFrameLoad(JSCContext* context, const cef_renderer::CallerFrame& caller) {
  GObjectPtr<JSCValue> hook(jsc_value_new_function_variadic(
      context, "frameLoaded", G_CALLBACK(OnSubFrameLoaded), new LoadHookData{caller.page_id, caller.frame_id},
      [](gpointer data) { delete static_cast<LoadHookData*>(data); }, G_TYPE_NONE));
  InstallHook(context, "(function (hook) { globalThis.addEventListener('load', () => hook(String(location.href))); })",
              hook.get());
}

void OnPageShown(GPtrArray* args, gpointer data) {
  const auto* frame = static_cast<const cef_renderer::CallerFrame*>(data);
  if (frame->main_frame) {
    TellProcess(frame->page_id);
    return;
  }
  if (args->len < 1) return;
  GCharPtr url(jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0))));
  if (!url || !*url || g_str_equal(url.get(), "about:blank")) return;
  SendToView(frame->page_id, cef_protocol::Encode(cef_protocol::FrameShownAgain{frame->frame_id, url.get()}),
             cef_protocol::FrameShownAgain::kName);
}

// A page that WebKit kept when the user left it (its back/forward cache) comes back with
// the same documents: no window object is cleared, so nothing above runs again, while the
// UI process forgot the page at its commit. Each frame tells again what it told at its
// start, the main frame which process runs it and a sub-frame what it shows, before the
// page's own "pageshow" listeners run (installed first, capturing). Every trusted
// "pageshow" tells, the first one included: the page could hide through its own prototype
// whether it was kept ("persisted"), and telling a fact twice changes nothing.
void WatchPageShown(JSCContext* context, const cef_renderer::CallerFrame& caller) {
  GObjectPtr<JSCValue> hook(jsc_value_new_function_variadic(
      context, "pageShown", G_CALLBACK(OnPageShown), new cef_renderer::CallerFrame(caller),
      [](gpointer data) { delete static_cast<cef_renderer::CallerFrame*>(data); }, G_TYPE_NONE));
  InstallHook(context,
              "(function (hook) { globalThis.addEventListener('pageshow', (e) => {"
              " if (e.isTrusted) hook(String(location.href)); }, true); })",
              hook.get());
}

void OnPress(GPtrArray*, gpointer page_id) {
  SendToView(GPOINTER_TO_SIZE(page_id), cef_protocol::Encode(cef_protocol::PressSeen{}),
             cef_protocol::PressSeen::kName);
}

// Tells the UI process when the frame's document takes a press of the user: the keys
// typed after it wait for that. Installed before the document's scripts, so the page's
// own listeners cannot stop it.
void WatchPresses(JSCContext* context, uint64_t page_id) {
  GObjectPtr<JSCValue> hook(jsc_value_new_function_variadic(context, "pressSeen", G_CALLBACK(OnPress),
                                                            GSIZE_TO_POINTER(page_id), nullptr, G_TYPE_NONE));
  InstallHook(context,
              "(function (hook) { globalThis.addEventListener('mousedown', (e) => { if (e.isTrusted) hook(); }, true); })",
              hook.get());
}


void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  cef_renderer::CallerFrame caller{webkit_web_page_get_id(page), webkit_frame_get_id(frame),
                                   webkit_frame_is_main_frame(frame) != FALSE};
  if (caller.main_frame) TellProcess(caller.page_id);
  // The frame's previous document is gone with its context.
  g_bridge->RemoveFrame(caller.frame_id);
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  cef_renderer::InstallPageObject(g_bridge.get(), context.get(), caller);
  WatchPresses(context.get(), caller.page_id);
  WatchPageShown(context.get(), caller);
  // The UI process sees its main frame itself; sub-frames are reported from here.
  const char* uri = webkit_frame_get_uri(frame);
  if (caller.main_frame || !uri || !*uri || g_str_equal(uri, "about:blank")) return;
  SendToView(caller.page_id, cef_protocol::Encode(cef_protocol::FrameNavigated{caller.frame_id, uri, false}),
             cef_protocol::FrameNavigated::kName);
  WatchSubFrameLoad(context.get(), caller);
}

using MessageHandler = bool (*)(WebKitWebPage*, WebKitUserMessage*, GVariant*);

bool HandleExecuteJsCallback(WebKitWebPage* page, WebKitUserMessage*, GVariant* parameters) {
  auto answer = cef_protocol::DecodeExecuteJsCallback(parameters);
  return answer && g_bridge->RunJsCallback(webkit_web_page_get_id(page), *answer);
}

bool HandleAnswerCheck(WebKitWebPage*, WebKitUserMessage* message, GVariant*) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(cef_protocol::AnswerCheck::kName, cef_protocol::Encode(cef_protocol::AnswerCheck{})));
  return true;
}

struct MessageRoute {
  const char* name;
  MessageHandler handler;
};
constexpr MessageRoute kRoutes[] = {
    {cef_protocol::ExecuteJsCallback::kName, HandleExecuteJsCallback},
    {cef_protocol::AnswerCheck::kName, HandleAnswerCheck},
};

gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!cef_protocol::HasCatalogueType(name, parameters)) return FALSE;
  for (const MessageRoute& route : kRoutes) {
    if (g_strcmp0(route.name, name) == 0) {
      route.handler(page, message, parameters);
      return TRUE;
    }
  }
  return FALSE;
}

void OnPageGone(gpointer page_id, GObject*) {
  if (g_bridge) g_bridge->RemovePage(GPOINTER_TO_SIZE(page_id));
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
  g_object_weak_ref(G_OBJECT(page), OnPageGone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  GCharPtr name(g_uuid_string_random());
  g_process_name = name.get();
  g_started_ticks = StartedTicks();
  g_bridge = std::make_unique<cef_renderer::RenderBridge>(SendToView);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
