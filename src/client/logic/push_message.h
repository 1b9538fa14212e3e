#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One pushed system message as the windows take it: read once, on the messaging
// library's thread, from the push's JSON text, then handed by value to the UI thread,
// where the message centre, its list and the toast use it. No window reads the text.
// Texts are UTF-8 as the server sent them.
struct PushMessage {
  std::int32_t type = 0;            // "metadata"."messageType"
  std::int64_t organisationId = 0;  // "metadata"."recipientOrgId"
  std::string title;                // "msgTitle"
  std::string text;                 // "msgContent"
  std::string typeName;             // "metadata"."messageTypeName"
  std::string organisationName;     // "metadata"."recipientOrgName"
  bool notify = false;              // "metadata"."notify"
  // The message's own page: an absolute https address with a host (checked through
  // platform/web_origin), else empty and the notification page stands in for it.
  std::string detailUrl;

  // The toast shows the message only when its title, text and metadata are there and
  // every value the toast reads is of its kind; else the toast keeps what it showed.
  bool toastReadable = false;
  // The message centre counts it only when every value its list reads is of its kind.
  bool listReadable = false;
};

// Reads a push of kind `msg_type` with JSON `content`; nullopt when it is of another kind
// than "online_push_notification", or its content is no JSON object, or its type or
// organisation cannot be read as numbers (a content that is not JSON also writes the
// warning line). The one place that reads a push's text; nothing of it throws.
std::optional<PushMessage> ReadPushMessage(const std::string& msg_type, const std::string& content);
