#pragma once

#include "client/logic/messaging_sink.h"

namespace IM {
namespace Message {
class IMMsgDataPushNotify;
class IMMsgDataPushReadNotify;
}  // namespace Message
}  // namespace IM

// The callbacks the client registers with the messaging library. They run on the
// library's event-loop thread: a push is read there, once (ReadPushMessage), and the
// message, like a read notification's values, goes to kThreadUI in one posted task. No
// failure of the pushed content leaves them (it comes from outside).
void onHandleMsgPush(const IM::Message::IMMsgDataPushNotify& msg);
void onHandleMsgReadNotify(const IM::Message::IMMsgDataPushReadNotify& msg);
