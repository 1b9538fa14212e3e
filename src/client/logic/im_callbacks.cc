#include "client/logic/im_callbacks.h"

#include <mutex>

#include "client/core/client_constants.h"
#include "client/logic/json_reader.h"
#include "kit/base/thread_manager.h"
#include "publib/common/utility/client_logger.h"
#include "quorlin/jov/pb/im.message.pb.h"

namespace {

constexpr char kOnlinePushNotification[] = "online_push_notification";

// Set and read on the UI thread only; the lock keeps a test's teardown on another
// thread honest.
std::mutex g_sinkMutex;
std::shared_ptr<MessagingSink> g_sink;

}  // namespace

void SetMessagingSink(std::shared_ptr<MessagingSink> sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

std::shared_ptr<MessagingSink> GetMessagingSink() {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  return g_sink;
}

std::optional<PushTask> ParsePushTask(const std::string& msg_type, const std::string& content) {
  const auto root = json_reader::parseStrict(content);
  if (!root) {
    KLOG_WARN("prase json error:{}", content);
    return std::nullopt;
  }
  if (msg_type != kOnlinePushNotification) return std::nullopt;
  // A root or "metadata" of another kind, or a value that is no number, is unreadable.
  if (!root->isObject()) return std::nullopt;
  const Json::Value& metadata = json_reader::member(*root, "metadata");
  if (!json_reader::isObjectOrAbsent(metadata)) return std::nullopt;
  const auto message_type = json_reader::readInt32(json_reader::member(metadata, "messageType"));
  const auto recipient_org_id = json_reader::readInt64(json_reader::member(metadata, "recipientOrgId"));
  if (!message_type || !recipient_org_id) return std::nullopt;
  return PushTask{content, *message_type, *recipient_org_id};
}

void onHandleMsgPush(const IM::Message::IMMsgDataPushNotify& msg) {
  std::optional<PushTask> task = ParsePushTask(msg.msg_type(), msg.content());
  if (!task) return;
  nbase::ThreadManager::PostTask(kThreadUI, [task = std::move(*task)] {
    if (auto sink = GetMessagingSink()) sink->OnPush(task);
  });
}

void onHandleMsgReadNotify(const IM::Message::IMMsgDataPushReadNotify& msg) {
  ReadTask task;
  task.readAll = msg.is_read_all();
  task.messageType = static_cast<std::int32_t>(static_cast<std::uint32_t>(msg.session_id() & 0xFFFFFFFFu));
  nbase::ThreadManager::PostTask(kThreadUI, [task] {
    if (auto sink = GetMessagingSink()) sink->OnReadNotify(task);
  });
}
