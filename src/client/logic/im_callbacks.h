#pragma once

#include <optional>
#include <string>

#include "client/logic/messaging_sink.h"

namespace IM {
namespace Message {
class IMMsgDataPushNotify;
class IMMsgDataPushReadNotify;
}  // namespace Message
}  // namespace IM

// The callbacks the client registers with the messaging library. They run on the
// library's event-loop thread: they copy what they need and post it to kThreadUI. No
// failure of the pushed content leaves them (it comes from outside).
void onHandleMsgPush(const IM::Message::IMMsgDataPushNotify& msg);
void onHandleMsgReadNotify(const IM::Message::IMMsgDataPushReadNotify& msg);

// The push task for a push of kind `msg_type` with JSON `content`; nullopt when the push
// is of another kind or its content cannot be read (a content that is not JSON also
// writes the warning line).
std::optional<PushTask> ParsePushTask(const std::string& msg_type, const std::string& content);
