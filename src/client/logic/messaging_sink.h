#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/logic/push_message.h"

// What the messaging library's callbacks hand to the UI thread, besides the pushed
// message itself (PushMessage). Both are copies: the library destroys its message as
// soon as the callback returns.
struct ReadTask {
  bool readAll = false;
  std::int32_t messageType = 0;  // the low 32 bits of the notification's session id
};

// The windows' side of the messaging glue (the message centre), implemented above the
// logic layer. Every method is called on the UI thread.
class MessagingSink {
 public:
  virtual ~MessagingSink() = default;
  virtual void OnPush(const PushMessage& message) = 0;
  virtual void OnReadNotify(const ReadTask& task) = 0;
};

// UI thread: the sink that the posted tasks reach; null drops them. Set at start-up.
void SetMessagingSink(std::shared_ptr<MessagingSink> sink);
std::shared_ptr<MessagingSink> GetMessagingSink();
