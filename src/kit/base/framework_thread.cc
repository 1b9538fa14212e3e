/*
 * Runs a message loop for a thread and lets other threads post to it or stop it through the loop's
 * task queue. mutex_ guards queue_, which is set only while the loop exists. A stop asked for
 * after Start but before the loop is built is kept in stop_requested_ and applied as soon as the
 * queue appears.
 */
#include "kit/base/framework_thread.h"

#include <pthread.h>

#include "kit/base/thread_manager.h"

namespace nbase {

FrameworkThread::FrameworkThread(std::string name) : name_(std::move(name)) {}

FrameworkThread::~FrameworkThread() { Stop(); }

void FrameworkThread::RunOnCurrentThreadWithLoop(MessageLoop::Kind kind) { RunLoop(kind); }

void FrameworkThread::Run() {
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  RunLoop(MessageLoop::Kind::kDefault);
}

void FrameworkThread::RunLoop(MessageLoop::Kind kind) {
  MessageLoop loop(kind);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_ = loop.queue();
    if (stop_requested_) queue_->RequestQuit();
  }
  Init();
  loop.Run();
  Cleanup();
  // A thread that forgot to unregister must not keep receiving posts.
  ThreadManager::UnregisterThread();
  std::lock_guard<std::mutex> lock(mutex_);
  queue_->Close();
  queue_.reset();
  // Cleared so the thread can be run again without an old stop.
  stop_requested_ = false;
}

void FrameworkThread::StopSoon() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_) {
    queue_->RequestQuit();
  } else if (IsRunning()) {
    stop_requested_ = true;  // started but its loop is not built yet
  }
}

void FrameworkThread::Stop() {
  StopSoon();
  Thread::Stop();
}

bool FrameworkThread::PostTask(Closure task) { return PostDelayedTask(std::move(task), std::chrono::milliseconds(0)); }

bool FrameworkThread::PostDelayedTask(Closure task, std::chrono::milliseconds delay) {
  std::shared_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is copied under the lock and posted to outside it; with no queue (loop not
    // running) the post gives false.
    queue = queue_;
  }
  return queue && queue->PostDelayedTask(std::move(task), delay);
}

}  // namespace nbase
