// A message loop bound to the thread that builds it. Its kind decides how Run() waits:
// the default kind sleeps on its task queue; the UI kind runs the runner that the UI kit
// installs (the GLib main loop for GTK windows, the default runner headless).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "kit/base/task_queue.h"

namespace nbase {

// How a loop waits for work. Installed by the UI kit for UI loops.
class LoopRunner {
 public:
  virtual ~LoopRunner() = default;
  // Runs tasks until the queue's quit is requested.
  virtual void Run(TaskQueue& queue) = 0;
  // Runs what is due, waiting at most `max_wait` for something to do.
  virtual void RunOnce(TaskQueue& queue, std::chrono::milliseconds max_wait) = 0;
};

class MessageLoop {
 public:
  enum class Kind { kDefault, kUI };
  using RunnerFactory = std::function<std::unique_ptr<LoopRunner>()>;

  // Binds the loop to the calling thread; one loop per thread.
  explicit MessageLoop(Kind kind = Kind::kDefault);
  // Closes the queue: later posts are dropped.
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The loop of the calling thread, or null.
  static MessageLoop* Current();

  // Runs until Quit(). Owner thread only.
  void Run();
  // Pumps until `done` is true or `timeout` has passed; true when `done` held. For tests
  // and for code that must wait on the UI thread without blocking it. Owner thread only.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Any thread.
  void Quit() { queue_->RequestQuit(); }

  Kind kind() const { return kind_; }
  const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

  // UI kit only: how UI loops wait from now on (null: the default runner).
  static void SetUiRunnerFactory(RunnerFactory factory);

 private:
  std::unique_ptr<LoopRunner> MakeRunner() const;

  Kind kind_;
  std::shared_ptr<TaskQueue> queue_ = std::make_shared<TaskQueue>();
  MessageLoop* previous_ = nullptr;
};

// Ends the calling thread's loop (the quit message of the UI thread).
void PostQuitMessage(int exit_code = 0);

}  // namespace nbase
