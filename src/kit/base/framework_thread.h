// A named thread with a message loop. Either Start() it on a new thread (default loop),
// or RunOnCurrentThreadWithLoop() on the calling thread, which is how the programs run
// their UI thread: Init(), the loop until a quit, Cleanup(), all on the calling thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kit/base/message_loop.h"
#include "kit/base/thread.h"

namespace nbase {

class FrameworkThread : public Thread {
 public:
  explicit FrameworkThread(std::string name);
  // Stops a thread started with Start(). A subclass that overrides Init/Cleanup and was
  // started with Start() must call Stop() in its own destructor.
  ~FrameworkThread() override;

  // Runs Init, the loop of `kind` and Cleanup on the calling thread; returns when the loop
  // has quit (PostQuitMessage on this thread, or StopSoon from any thread).
  void RunOnCurrentThreadWithLoop(MessageLoop::Kind kind);

  // Any thread: asks the loop to quit. Stop() (of Thread) also waits for a started thread.
  void StopSoon();
  void Stop() override;

  // Any thread: posts to this thread's loop; false when it is not running.
  bool PostTask(Closure task);
  bool PostDelayedTask(Closure task, std::chrono::milliseconds delay);

  const std::string& thread_name() const { return name_; }

 protected:
  // Called on the thread before and after its loop.
  virtual void Init() {}
  virtual void Cleanup() {}

 private:
  void Run() override;
  void RunLoop(MessageLoop::Kind kind);

  std::string name_;
  mutable std::mutex mutex_;
  std::shared_ptr<TaskQueue> queue_;
  bool stop_requested_ = false;
};

}  // namespace nbase
