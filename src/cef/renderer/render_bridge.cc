/*
 * Keeps the web-process state of the page bridge: page callbacks waiting for a UI-process answer,
 * keyed by an int32 id, and functions pages registered, keyed by name and frame. InvokeCppFunction
 * stores a callback and sends the call; RunJsCallback later consumes that entry when the answer
 * comes for the same page. RemoveFrame and RemovePage drop entries whose frame or page went away.
 * FocusedNodeChanged forwards focus editability, deduplicated by one flag.
 */
#include "cef/renderer/render_bridge.h"

namespace cef_renderer {

bool RenderBridge::InvokeCppFunction(const CallerFrame& caller, const std::string& name,
                                     const std::string& parameters, JSCValue* callback) {
  const int32_t id = next_callback_id_;
  // After 2^31 calls the id wraps to 0; if entry 0 still waits, every call is refused until it is
  // answered, because the counter stays put.
  if (pending_.count(id)) return false;
  cef_protocol::CallCppFunction message{name, parameters, id, caller.main_frame};
  // The entry is stored before the message is sent, so an answer can always find it.
  pending_[id] = Pending{caller.page_id, caller.frame_id, RefObject(callback)};
  // Ids wrap instead of overflowing; a wrapped id still pending is refused above.
  next_callback_id_ = id == INT32_MAX ? 0 : id + 1;
  sender_(caller.page_id, cef_protocol::Encode(message), cef_protocol::CallCppFunction::kName);
  return true;
}

bool RenderBridge::RunJsCallback(uint64_t page_id, const cef_protocol::ExecuteJsCallback& answer) {
  auto it = pending_.find(answer.callback_id);
  // An answer naming another page's id is refused and leaves the entry waiting.
  if (it == pending_.end() || it->second.page_id != page_id) return false;
  // Taken out first: the page callback may start another call that reuses the map.
  GObjectPtr<JSCValue> callback = std::move(it->second.callback);
  pending_.erase(it);
  if (!callback) return false;

  JSCContext* context = jsc_value_get_context(callback.get());
  // The answer's result is JSON text; unparsable text, such as an empty string, becomes null.
  GObjectPtr<JSCValue> result(jsc_value_new_from_json(context, answer.result.c_str()));
  if (!result || jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    result.reset(jsc_value_new_null(context));
  }
  // The page's callback is called as callback(error, result); its return value is discarded.
  GObjectPtr<JSCValue> returned(jsc_value_function_call(callback.get(), G_TYPE_BOOLEAN,
                                                        static_cast<gboolean>(answer.error),
                                                        JSC_TYPE_VALUE, result.get(), G_TYPE_NONE));
  // An exception thrown by the page's callback stays in the page.
  jsc_context_clear_exception(context);
  return true;
}

bool RenderBridge::RegisterJsFunction(uint64_t frame_id, const std::string& name,
                                      JSCValue* function) {
  auto key = std::make_pair(name, frame_id);
  // The first registration of a name in a frame wins; the same name in two frames is kept twice.
  if (page_functions_.count(key)) return false;
  page_functions_.emplace(std::move(key), RefObject(function));
  return true;
}

void RenderBridge::RemoveFrame(uint64_t frame_id) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // erase returns the following iterator, so the scan continues without skipping entries.
    it = it->second.frame_id == frame_id ? pending_.erase(it) : std::next(it);
  }
  for (auto it = page_functions_.begin(); it != page_functions_.end();) {
    it = it->first.second == frame_id ? page_functions_.erase(it) : std::next(it);
  }
}

// Only waiting callbacks are dropped here; registered functions are keyed by frame and go through
// RemoveFrame.
void RenderBridge::RemovePage(uint64_t page_id) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.page_id == page_id ? pending_.erase(it) : std::next(it);
  }
}

void RenderBridge::FocusedNodeChanged(uint64_t page_id, bool editable) {
  // The flag starts false, so a first focus on a non-editable node sends nothing.
  if (editable == last_focused_editable_) return;
  last_focused_editable_ = editable;
  sender_(page_id, cef_protocol::Encode(cef_protocol::FocusedNodeChanged{editable}),
          cef_protocol::FocusedNodeChanged::kName);
}

}  // namespace cef_renderer
