#pragma once
// The web-process half of the page bridge: keeps each page callback until its answer
// arrives, and the functions pages register. One per web process; everything runs on
// the web process's main thread.

#include <jsc/jsc.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/glib_ptr.h"
#include "cef/protocol/process_messages.h"

namespace cef_renderer {

// Where a hook call came from.
struct CallerFrame {
  uint64_t page_id = 0;
  uint64_t frame_id = 0;
  bool main_frame = false;
};

class RenderBridge {
 public:
  // Sends a message to the UI process on behalf of a page.
  using Sender = std::function<void(uint64_t page_id, GVariant* floating_parameters,
                                    const char* name)>;

  explicit RenderBridge(Sender sender) : sender_(std::move(sender)) {}

  // Sends "CallCppFunction" and keeps the callback under the next id. False when
  // that id is still pending (nothing is sent, the counter does not move).
  bool InvokeCppFunction(const CallerFrame& caller, const std::string& name,
                         const std::string& parameters, JSCValue* callback);
  // Runs the callback of an answer once, then forgets it. False when the id is not
  // pending for that page.
  bool RunJsCallback(uint64_t page_id, const cef_protocol::ExecuteJsCallback& answer);
  // Keeps a function a page registered; false when the name is taken in that frame.
  bool RegisterJsFunction(uint64_t frame_id, const std::string& name, JSCValue* function);

  // A frame's script context went away (new document): its callbacks and functions go.
  void RemoveFrame(uint64_t frame_id);
  // A page went away.
  void RemovePage(uint64_t page_id);

  // Reports a focus change; sends "FocusedNodeChanged" only when editability changed.
  void FocusedNodeChanged(uint64_t page_id, bool editable);

  std::size_t PendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    uint64_t page_id = 0;
    uint64_t frame_id = 0;
    GObjectPtr<JSCValue> callback;
  };

  Sender sender_;
  int32_t next_callback_id_ = 0;
  std::map<int32_t, Pending> pending_;
  std::map<std::pair<std::string, uint64_t>, GObjectPtr<JSCValue>> page_functions_;
  bool last_focused_editable_ = false;
};

}  // namespace cef_renderer
