/*
 * Runs an owned EventLoop on a thread of its own. Start launches the thread, which queues the pre
 * hook as the loop's first functor; that functor sets this object's status to kRunning, so Start
 * can wait for dispatch to begin. After Run returns, the post hook runs on the same thread. The
 * destructor stops a still-running loop and joins.
 */
#include "evnet/event_loop_thread.h"

#include <pthread.h>

#include <sstream>
#include <system_error>

#include "evnet/event_loop.h"
#include "evnet/log.h"

namespace evnet {

EventLoopThread::EventLoopThread() : loop_(std::make_shared<EventLoop>()) {}

EventLoopThread::~EventLoopThread() {
  EVNET_INFO << "loop=" << loop_.get();
  bool started;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started = thread_ != nullptr;
  }
  // With no thread started there is nothing to stop, and Join below then does nothing.
  if (started && !loop_->IsStopped()) loop_->Stop();
  Join();
}

bool EventLoopThread::Start(bool wait_thread_started, Functor pre, Functor post) {
  EVNET_INFO;
  status_.store(kStarting);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread captures this, so this object must outlive it; the destructor joins for that
    // reason.
    thread_ = std::make_shared<std::thread>([this, pre, post] { Run(pre, post); });
  }
  // Yields until the first queued functor sets kRunning, which happens only once the loop is
  // dispatching.
  if (wait_thread_started) {
    while (status_.load() < kRunning) std::this_thread::yield();
  }
  return true;
}

void EventLoopThread::Run(const Functor& pre, const Functor& post) {
  EVNET_INFO << "loop=" << loop_.get();
  if (name_.empty()) {
    std::ostringstream n;
    n << "thread-" << std::this_thread::get_id();
    name_ = n.str();
  }
  pthread_setname_np(pthread_self(), "evnet loop");  // shows in ps, top and profiles
  EVNET_INFO << "loop=" << loop_.get() << " execute pre functor.";
  // kRunning is stored before pre runs, so a failing pre still lets Start return; a nonzero result
  // then stops the loop at once.
  loop_->QueueInLoop([this, pre] {
    status_.store(kRunning);
    if (pre && pre() != 0) loop_->Stop();
  });
  loop_->Run();
  EVNET_INFO << "loop=" << loop_.get() << " execute post functor.";
  // The post hook's return value is ignored.
  if (post) post();
  EVNET_INFO << "loop=" << loop_.get() << " EventLoopThread stopped";
  status_.store(kStopped);
}

void EventLoopThread::Stop(bool wait_thread_stopped) {
  EVNET_INFO;
  if (!loop_->IsStopped()) loop_->Stop();
  if (wait_thread_stopped) Join();
}

void EventLoopThread::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_ && thread_->joinable()) {
    EVNET_INFO << "thread=" << thread_.get() << " joinable";
    try {
      thread_->join();
    } catch (const std::system_error& e) {
      EVNET_LOG(ERROR) << "Caught a system_error:" << e.what() << " code=" << e.code();
    }
  }
  // Resetting under the lock lets repeated Join calls and the destructor find nothing to join.
  thread_.reset();
}

}  // namespace evnet
