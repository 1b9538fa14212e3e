/*
 * Carries pushes and read notifications from the messaging library's thread to the UI thread,
 * where the current MessagingSink, if there is one, receives them. Each posted task looks up the
 * sink when it runs, not when it is posted, so a sink replaced or cleared in between is honoured.
 */
#include "client/logic/im_callbacks.h"

#include <mutex>

#include "client/core/client_constants.h"
#include "client/logic/push_message.h"
#include "kit/base/thread_manager.h"
#include "quorlin/jov/pb/im.message.pb.h"

namespace {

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

void onHandleMsgPush(const IM::Message::IMMsgDataPushNotify& msg) {
  std::optional<PushMessage> message = ReadPushMessage(msg.msg_type(), msg.content());
  // A push that cannot be read comes back as nullopt and is dropped here.
  if (!message) return;
  nbase::ThreadManager::PostTask(kThreadUI, [message = std::move(*message)] {
    if (auto sink = GetMessagingSink()) sink->OnPush(message);
  });
}

void onHandleMsgReadNotify(const IM::Message::IMMsgDataPushReadNotify& msg) {
  ReadTask task;
  task.readAll = msg.is_read_all();
  // Only the low 32 bits of the session id are kept; for example, 0x100000005 gives 5 and
  // 0xFFFFFFFF gives -1.
  task.messageType = static_cast<std::int32_t>(static_cast<std::uint32_t>(msg.session_id() & 0xFFFFFFFFu));
  nbase::ThreadManager::PostTask(kThreadUI, [task] {
    if (auto sink = GetMessagingSink()) sink->OnReadNotify(task);
  });
}
