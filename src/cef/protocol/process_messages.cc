/*
 * Holds the table of message names and GVariant type strings shared by the UI process and the
 * extension, and turns each message struct into or out of a GVariant. Decoders check the
 * parameters' type against the struct's kType before unpacking, so a message whose shape does not
 * match yields nullopt instead of a mismatched g_variant_get. Encoders pass each field cast to the
 * exact width that its type character reads from varargs.
 */
#include "cef/protocol/process_messages.h"

#include <cstring>
#include <iterator>

namespace cef_protocol {
namespace {

// FindMessage searches this table linearly with strcmp; each of the nine names appears once, so
// the first match is the only one.
constexpr MessageSpec kCatalogue[] = {
    {CallCppFunction::kName, CallCppFunction::kType},
    {ExecuteJsCallback::kName, ExecuteJsCallback::kType},
    {FocusedNodeChanged::kName, FocusedNodeChanged::kType},
    {FrameNavigated::kName, FrameNavigated::kType},
    {FrameLoaded::kName, FrameLoaded::kType},
    {FrameShownAgain::kName, FrameShownAgain::kType},
    {PageProcess::kName, PageProcess::kType},
    {AnswerCheck::kName, AnswerCheck::kType},
    {PressSeen::kName, PressSeen::kType},
};

bool IsOfType(GVariant* parameters, const char* type) {
  // Null parameters never match, so even the empty-tuple messages need an actual () value.
  return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

// A frame's id and address: what FrameLoaded and FrameShownAgain carry.
template <typename FrameMessage>
std::optional<FrameMessage> DecodeFrameAndUrl(GVariant* parameters) {
  if (!IsOfType(parameters, FrameMessage::kType)) return std::nullopt;
  guint64 id = 0;
  const char* url = nullptr;
  // &s borrows the string inside `parameters`; it is copied into the struct's std::string, so the
  // result outlives the variant.
  g_variant_get(parameters, "(t&s)", &id, &url);
  return FrameMessage{id, url};
}

}  // namespace

const MessageSpec* FindMessage(const char* name) {
  if (!name) return nullptr;
  for (const MessageSpec& spec : kCatalogue) {
    if (std::strcmp(spec.name, name) == 0) return &spec;
  }
  return nullptr;
}

// An unknown name gives false whatever the parameters are.
bool HasCatalogueType(const char* name, GVariant* parameters) {
  const MessageSpec* spec = FindMessage(name);
  return spec && IsOfType(parameters, spec->type);
}

GVariant* Encode(const CallCppFunction& m) {
  // Varargs need exact widths: bool goes as gboolean for 'b' and int32_t as gint32 for 'i';
  // g_variant_new copies the strings.
  return g_variant_new(CallCppFunction::kType, m.function_name.c_str(), m.parameters.c_str(),
                       static_cast<gint32>(m.callback_id), static_cast<gboolean>(m.main_frame));
}

GVariant* Encode(const ExecuteJsCallback& m) {
  return g_variant_new(ExecuteJsCallback::kType, static_cast<gint32>(m.callback_id),
                       static_cast<gboolean>(m.error), m.result.c_str());
}

GVariant* Encode(const FocusedNodeChanged& m) {
  return g_variant_new(FocusedNodeChanged::kType, static_cast<gboolean>(m.editable));
}

GVariant* Encode(const FrameNavigated& m) {
  return g_variant_new(FrameNavigated::kType, static_cast<guint64>(m.frame_id), m.url.c_str(),
                       static_cast<gboolean>(m.main_frame));
}

GVariant* Encode(const FrameLoaded& m) {
  return g_variant_new(FrameLoaded::kType, static_cast<guint64>(m.frame_id), m.url.c_str());
}

GVariant* Encode(const FrameShownAgain& m) {
  return g_variant_new(FrameShownAgain::kType, static_cast<guint64>(m.frame_id), m.url.c_str());
}

// The "()" type yields an empty tuple, which is what IsOfType accepts for AnswerCheck and
// PressSeen.
GVariant* Encode(const AnswerCheck&) { return g_variant_new(AnswerCheck::kType); }

GVariant* Encode(const PressSeen&) { return g_variant_new(PressSeen::kType); }

GVariant* Encode(const PageProcess& m) {
  return g_variant_new(PageProcess::kType, m.process.c_str(), static_cast<guint64>(m.started_ticks));
}

std::optional<FrameNavigated> DecodeFrameNavigated(GVariant* parameters) {
  if (!IsOfType(parameters, FrameNavigated::kType)) return std::nullopt;
  guint64 id = 0;
  const char* url = nullptr;
  gboolean main_frame = FALSE;
  g_variant_get(parameters, "(t&sb)", &id, &url, &main_frame);
  // The gboolean is compared with FALSE rather than cast, so any nonzero value reads as true.
  return FrameNavigated{id, url, main_frame != FALSE};
}

std::optional<FrameLoaded> DecodeFrameLoaded(GVariant* parameters) {
  return DecodeFrameAndUrl<FrameLoaded>(parameters);
}

std::optional<FrameShownAgain> DecodeFrameShownAgain(GVariant* parameters) {
  return DecodeFrameAndUrl<FrameShownAgain>(parameters);
}

std::optional<PageProcess> DecodePageProcess(GVariant* parameters) {
  if (!IsOfType(parameters, PageProcess::kType)) return std::nullopt;
  const char* process = nullptr;
  guint64 started = 0;
  // A started_ticks of 0 is passed on as is; the struct treats it as not known.
  g_variant_get(parameters, "(&st)", &process, &started);
  return PageProcess{process, started};
}

std::optional<CallCppFunction> DecodeCallCppFunction(GVariant* parameters) {
  if (!IsOfType(parameters, CallCppFunction::kType)) return std::nullopt;
  const char* name = nullptr;
  const char* params = nullptr;
  gint32 id = 0;
  gboolean main_frame = FALSE;
  g_variant_get(parameters, "(&s&sib)", &name, &params, &id, &main_frame);
  return CallCppFunction{name, params, id, main_frame != FALSE};
}

std::optional<ExecuteJsCallback> DecodeExecuteJsCallback(GVariant* parameters) {
  if (!IsOfType(parameters, ExecuteJsCallback::kType)) return std::nullopt;
  gint32 id = 0;
  gboolean error = FALSE;
  const char* result = nullptr;
  g_variant_get(parameters, "(ib&s)", &id, &error, &result);
  return ExecuteJsCallback{id, error != FALSE, result};
}

std::optional<FocusedNodeChanged> DecodeFocusedNodeChanged(GVariant* parameters) {
  if (!IsOfType(parameters, FocusedNodeChanged::kType)) return std::nullopt;
  gboolean editable = FALSE;
  // The kType "(b)" also serves as the get format, since there is no string to borrow.
  g_variant_get(parameters, FocusedNodeChanged::kType, &editable);
  return FocusedNodeChanged{editable != FALSE};
}

// For example, kCallerNotAllowed gives {"message":"Caller not allowed."}.
std::string ErrorResult(const std::string& message) {
  // The messages are fixed texts without quotes or backslashes.
  return "{\"message\":\"" + message + "\"}";
}

}  // namespace cef_protocol
