#pragma once
// The catalogue of messages between the UI process and the web-process extension:
// each message's name and GVariant type, with typed encode/decode helpers. Both
// halves of the page bridge use only these; no message name is spelled elsewhere.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace cef_protocol {

// Page -> UI: a page calls a native function. `main_frame` is what the web process
// reports; the UI side checks the page's origin itself.
struct CallCppFunction {
  static constexpr const char* kName = "CallCppFunction";
  static constexpr const char* kType = "(ssib)";
  std::string function_name;
  std::string parameters;  // JSON text
  int32_t callback_id = 0;
  bool main_frame = false;
};

// UI -> page: the answer to one call.
struct ExecuteJsCallback {
  static constexpr const char* kName = "ExecuteJsCallback";
  static constexpr const char* kType = "(ibs)";
  int32_t callback_id = 0;
  bool error = false;
  std::string result;  // JSON text
};

// Page -> UI: whether the newly focused node is editable.
struct FocusedNodeChanged {
  static constexpr const char* kName = "FocusedNodeChanged";
  static constexpr const char* kType = "(b)";
  bool editable = false;
};

// Page -> UI: a frame shows a new document (its address). Sent for sub-frames; a fact
// about the page that grants nothing.
struct FrameNavigated {
  static constexpr const char* kName = "FrameNavigated";
  static constexpr const char* kType = "(tsb)";
  uint64_t frame_id = 0;
  std::string url;
  bool main_frame = false;
};

// Page -> UI: a sub-frame's document has finished loading (its "load" event).
struct FrameLoaded {
  static constexpr const char* kName = "FrameLoaded";
  static constexpr const char* kType = "(ts)";
  uint64_t frame_id = 0;
  std::string url;
};

// Page -> UI: a sub-frame shows its document again without loading it (the page came back
// from the engine's back/forward cache, or a page event said so). Like FrameNavigated, a
// fact about the page that grants nothing.
struct FrameShownAgain {
  static constexpr const char* kName = "FrameShownAgain";
  static constexpr const char* kType = "(ts)";
  uint64_t frame_id = 0;
  std::string url;
};

// Page -> UI: the web process that runs the page's document names itself (a random name it
// picked at its start) and tells when it started (its start time in clock ticks after the
// machine's boot, as /proc shows it inside and outside a sandbox's namespaces). The UI
// process learns from it which views share a process and which process of its own to
// watch for them; a name a process gives only ever speaks of its own pages.
struct PageProcess {
  static constexpr const char* kName = "PageProcess";
  static constexpr const char* kType = "(st)";
  std::string process;
  uint64_t started_ticks = 0;  // 0: not known
};

// Page -> UI: the page's document took a press of the user (a trusted "mousedown" in
// one of its frames). It only lets keys the user typed after the press go on.
struct PressSeen {
  static constexpr const char* kName = "PressSeen";
  static constexpr const char* kType = "()";
};

// UI -> page, answered by the same message: does the page's web process answer? The
// extension replies at once; a process stuck in a page's script never does.
struct AnswerCheck {
  static constexpr const char* kName = "AnswerCheck";
  static constexpr const char* kType = "()";
};

struct MessageSpec {
  const char* name;
  const char* type;
};

// The catalogue entry of a message name; nullptr for a name it does not hold.
const MessageSpec* FindMessage(const char* name);
// True when the parameters have the catalogue type of the named message.
bool HasCatalogueType(const char* name, GVariant* parameters);

// Encoders return a floating GVariant (the user message takes it).
GVariant* Encode(const CallCppFunction& message);
GVariant* Encode(const ExecuteJsCallback& message);
GVariant* Encode(const FocusedNodeChanged& message);
GVariant* Encode(const FrameNavigated& message);
GVariant* Encode(const FrameLoaded& message);
GVariant* Encode(const FrameShownAgain& message);
GVariant* Encode(const PageProcess& message);
GVariant* Encode(const AnswerCheck& message);
GVariant* Encode(const PressSeen& message);

std::optional<CallCppFunction> DecodeCallCppFunction(GVariant* parameters);
std::optional<ExecuteJsCallback> DecodeExecuteJsCallback(GVariant* parameters);
std::optional<FocusedNodeChanged> DecodeFocusedNodeChanged(GVariant* parameters);
std::optional<FrameNavigated> DecodeFrameNavigated(GVariant* parameters);
std::optional<FrameLoaded> DecodeFrameLoaded(GVariant* parameters);
std::optional<FrameShownAgain> DecodeFrameShownAgain(GVariant* parameters);
std::optional<PageProcess> DecodePageProcess(GVariant* parameters);

// The answer a caller gets when no native function may or can run for it.
std::string ErrorResult(const std::string& message);
inline constexpr const char* kFunctionDoesNotExist = "Function does not exist.";
inline constexpr const char* kCallerNotAllowed = "Caller not allowed.";

}  // namespace cef_protocol
