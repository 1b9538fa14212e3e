#pragma once

#include <functional>
#include <memory>

#include "quorlin/jov/core/export.h"
#include "quorlin/jov/core/imsg.h"
#include "quorlin/jov/core/noncopyable.h"

namespace IM {
namespace Message {
class IMMsgDataPushNotify;
class IMMsgDataPushReadNotify;
}  // namespace Message
}  // namespace IM

namespace jov {
namespace core {

// Hands pushed system messages (790) and read notifications (792) to the client
// program's callbacks, on the library's event-loop thread. The message given to a
// callback is valid only during the call. Set both callbacks before Client::login.
class JOV_EXPORT ChatManager : public jov::base::noncopyable, public IMsg {
 public:
  using MsgPushCallback = std::function<void(const IM::Message::IMMsgDataPushNotify&)>;
  using MsgReadNotifyCallback = std::function<void(const IM::Message::IMMsgDataPushReadNotify&)>;

  // Also builds the session client and registers with it as its push handler.
  static ChatManager* getInstance();

  void setMsgPushCallback(const MsgPushCallback& callback);
  void setMsgReadNotifyCallback(const MsgReadNotifyCallback& callback);

  void onHandleSysMsgPush(const IMHeader& header, evnet::Buffer* buf) override;
  void onHandleSysMsgReadNotify(const IMHeader& header, evnet::Buffer* buf) override;

 private:
  ChatManager();
  ~ChatManager() override;

  MsgPushCallback msgPushCallback_;
  MsgReadNotifyCallback msgReadNotifyCallback_;
  std::unique_ptr<IM::Message::IMMsgDataPushNotify> push_;  // each push decoded here in turn
};

}  // namespace core
}  // namespace jov
