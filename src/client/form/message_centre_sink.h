#pragma once

#include "client/logic/messaging_sink.h"

// Where the messaging library's pushes and read notifications land on the UI thread: the
// message centre (MsgForm) and the tray icon's flashing.
class MessageCentreSink : public MessagingSink {
 public:
  void OnPush(const PushMessage& message) override;
  // Lowers the centre's unread counts; the list and title show it at their next refresh.
  void OnReadNotify(const ReadTask& task) override;
};
