#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the messaging library's callbacks hand to the UI thread. Both records are copies:
// the library destroys its message as soon as the callback returns.
struct PushTask {
  std::string content;  // the push's JSON text, UTF-8
  std::int32_t messageType = 0;
  std::int64_t recipientOrgId = 0;
};

struct ReadTask {
  bool readAll = false;
  std::int32_t messageType = 0;  // the low 32 bits of the notification's session id
};

// The windows' side of the messaging glue (the message centre), implemented above the
// logic layer. Every method is called on the UI thread.
class MessagingSink {
 public:
  virtual ~MessagingSink() = default;
  virtual void OnPush(const PushTask& task) = 0;
  virtual void OnReadNotify(const ReadTask& task) = 0;
};

// UI thread: the sink that the posted tasks reach; null drops them. Set at start-up.
void SetMessagingSink(std::shared_ptr<MessagingSink> sink);
std::shared_ptr<MessagingSink> GetMessagingSink();
