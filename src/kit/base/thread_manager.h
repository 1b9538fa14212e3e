// Process-wide index of threads by identifier. A thread with a message loop registers
// itself under one or more ids; any thread may then post tasks to an id. Posting to an id
// that is not (or no longer) registered, or whose loop has ended, does nothing and
// returns false: a task never runs on a thread that is gone.
#pragma once

#include <chrono>

#include "kit/base/task_queue.h"

namespace nbase {

class ThreadManager {
 public:
  // On the thread itself, which must have a MessageLoop (FrameworkThread gives it one).
  // False when the id names another live thread or the thread has no loop.
  static bool RegisterThread(int self_identifier);
  // On the thread itself: removes every id that names it.
  static void UnregisterThread();

  // Any thread. Tasks to one id run in post order; delayed ones when due.
  static bool PostTask(int identifier, Closure task);
  static bool PostDelayedTask(int identifier, Closure task, std::chrono::milliseconds delay);

  // True when the calling thread is registered under `identifier`.
  static bool IsOnThread(int identifier);
};

}  // namespace nbase
