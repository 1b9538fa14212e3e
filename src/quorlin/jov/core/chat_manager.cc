#include "quorlin/jov/core/chat_manager.h"

#include "quorlin/jov/core/client.h"
#include "quorlin/jov/core/log.h"
#include "quorlin/jov/core/packet_framer.h"
#include "quorlin/jov/pb/im.message.pb.h"

namespace jov {
namespace core {

ChatManager* ChatManager::getInstance() {
  static ChatManager manager;
  return &manager;
}

ChatManager::ChatManager() : push_(std::make_unique<IM::Message::IMMsgDataPushNotify>()) {
  Client::getInstance()->setMsgPushCb(this);
}

ChatManager::~ChatManager() {
  // No push may reach this object while it goes: the loop stops first.
  Client* client = Client::getInstance();
  client->stopLoopThread();
  client->setMsgPushCb(nullptr);
}

void ChatManager::setMsgPushCallback(const MsgPushCallback& callback) { msgPushCallback_ = callback; }

void ChatManager::setMsgReadNotifyCallback(const MsgReadNotifyCallback& callback) {
  msgReadNotifyCallback_ = callback;
}

void ChatManager::onHandleSysMsgPush(const IMHeader& header, evnet::Buffer* buf) {
  // Decoded afresh into the same message for every push (decoding clears it first): its
  // strings keep their storage, so a push costs no allocation. Pushes come from the one
  // event-loop thread; the callback sees the message only while it runs, as before.
  IM::Message::IMMsgDataPushNotify& msg = *push_;
  if (!ParseBody(header, buf, &msg)) {
    JOV_LOG_INFO("prase pb error.");
    return;
  }
  JOV_LOG_INFO("from={},to={},msg_type={},content={}", msg.from(), msg.to(), msg.msg_type(), msg.content());
  if (msgPushCallback_) msgPushCallback_(msg);
}

void ChatManager::onHandleSysMsgReadNotify(const IMHeader& header, evnet::Buffer* buf) {
  IM::Message::IMMsgDataPushReadNotify msg;
  if (!ParseBody(header, buf, &msg)) {
    JOV_LOG_INFO("prase pb error.");
    return;
  }
  JOV_LOG_INFO("userId={},appId={},domainId={},sessionId:{},isReadAll={},attachData:{}", msg.user_id(), msg.app_id(),
               msg.domain_id(), msg.session_id(), msg.is_read_all(), msg.attach_data());
  if (msgReadNotifyCallback_) msgReadNotifyCallback_(msg);
}

}  // namespace core
}  // namespace jov
