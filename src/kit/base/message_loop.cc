/*
 * Builds per-thread message loops over a shared task queue and picks how each one waits. UI loops
 * use the runner from the factory that the UI kit installs. Every other loop, and any UI loop
 * whose factory is unset or returns null, uses the default runner that sleeps on the queue.
 * g_current_loop makes the thread's innermost loop reachable through Current, and a nested loop
 * restores the previous one when destroyed.
 */
#include "kit/base/message_loop.h"

#include <mutex>

namespace nbase {
namespace {

thread_local MessageLoop* g_current_loop = nullptr;

std::mutex g_factory_mutex;
MessageLoop::RunnerFactory& UiRunnerFactory() {
  static MessageLoop::RunnerFactory factory;
  return factory;
}

class DefaultRunner : public LoopRunner {
 public:
  void Run(TaskQueue& queue) override {
    while (!queue.quit_requested()) {
      queue.RunDueTasks();
      if (queue.quit_requested()) break;
      // The hour is only an upper bound: WaitForWork shortens it to the next due task and wakes
      // early on a post, quit or close.
      queue.WaitForWork(Clock::now() + std::chrono::hours(1));
    }
  }
  void RunOnce(TaskQueue& queue, std::chrono::milliseconds max_wait) override {
    if (queue.RunDueTasks() == 0) queue.WaitForWork(Clock::now() + max_wait);
    queue.RunDueTasks();
  }
};

}  // namespace

MessageLoop::MessageLoop(Kind kind) : kind_(kind), previous_(g_current_loop) { g_current_loop = this; }

MessageLoop::~MessageLoop() {
  queue_->Close();
  g_current_loop = previous_;
}

MessageLoop* MessageLoop::Current() { return g_current_loop; }

void MessageLoop::SetUiRunnerFactory(RunnerFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  UiRunnerFactory() = std::move(factory);
}

std::unique_ptr<LoopRunner> MessageLoop::MakeRunner() const {
  if (kind_ == Kind::kUI) {
    std::lock_guard<std::mutex> lock(g_factory_mutex);
    if (UiRunnerFactory()) {
      if (auto runner = UiRunnerFactory()()) return runner;
    }
  }
  return std::make_unique<DefaultRunner>();
}

void MessageLoop::Run() {
  MakeRunner()->Run(*queue_);
  // The quit flag is cleared so the same queue can run again.
  queue_->ClearQuit();
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto runner = MakeRunner();
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Each step waits at most 10 ms, so done is tested at least that often even when the queue is
    // idle.
    runner->RunOnce(*queue_, std::min(wait, std::chrono::milliseconds(10)));
  }
  return true;
}

void PostQuitMessage(int /*exit_code*/) {
  if (auto* loop = MessageLoop::Current()) loop->Quit();
}

}  // namespace nbase
