/*
 * Keeps one process-wide map from identifier to a weak reference on a loop's task queue, guarded
 * by one mutex. Registering and unregistering find the caller's queue through
 * MessageLoop::Current(). Posting looks the queue up and hands it the task, so an id whose queue
 * is gone simply fails. Because the references are weak, the registry never keeps a queue alive.
 */
#include "kit/base/thread_manager.h"

#include <map>
#include <memory>
#include <mutex>

#include "kit/base/message_loop.h"

namespace nbase {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<int, std::weak_ptr<TaskQueue>> queues;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

std::shared_ptr<TaskQueue> Lookup(int identifier) {
  auto& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(identifier);
  return it == registry.queues.end() ? nullptr : it->second.lock();
}

}  // namespace

bool ThreadManager::RegisterThread(int self_identifier) {
  auto* loop = MessageLoop::Current();
  if (!loop) return false;
  auto& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto& slot = registry.queues[self_identifier];
  auto existing = slot.lock();
  // The id can be taken over when its old queue is destroyed or closed, and the same queue may
  // register it again.
  if (existing && existing != loop->queue() && !existing->closed()) return false;
  slot = loop->queue();
  return true;
}

void ThreadManager::UnregisterThread() {
  auto* loop = MessageLoop::Current();
  if (!loop) return;
  auto& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto it = registry.queues.begin(); it != registry.queues.end();) {
    auto queue = it->second.lock();
    // Also drops entries whose queue no longer exists.
    if (!queue || queue == loop->queue()) {
      it = registry.queues.erase(it);
    } else {
      ++it;
    }
  }
}

bool ThreadManager::PostTask(int identifier, Closure task) {
  auto queue = Lookup(identifier);
  return queue && queue->PostTask(std::move(task));
}

bool ThreadManager::PostDelayedTask(int identifier, Closure task, std::chrono::milliseconds delay) {
  auto queue = Lookup(identifier);
  return queue && queue->PostDelayedTask(std::move(task), delay);
}

bool ThreadManager::IsOnThread(int identifier) {
  auto* loop = MessageLoop::Current();
  // Queues are compared, so a thread registered under several ids is on each of them.
  return loop && Lookup(identifier) == loop->queue();
}

}  // namespace nbase
