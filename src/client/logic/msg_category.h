#pragma once

#include <cstdint>
#include <string>

// The message centre's record of one message type.
struct MsgCategory {
  bool notify = false;
  std::int32_t msgType = 0;
  std::int32_t unread = 0;
  std::int64_t latestMessageTime = 0;
  std::int64_t recipientOrgId = 0;
  std::wstring typeName;
  std::wstring latestMessage;
  std::string avatar;  // path of the picture in the avatar folder, or empty
};
