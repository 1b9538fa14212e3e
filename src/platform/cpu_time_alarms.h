#pragma once
// Alarms on other processes' processor time: each goes off once its process has used a given
// amount more of it, in all its threads, those it starts later included. A process at rest
// uses none, so whoever waits for these alarms is woken by nothing while nothing runs; and a
// process with several busy threads uses its time that much sooner.
//
// The kernel's timers on a process's processor-time clock tell by a signal: a real-time
// signal sent to one thread of this object's own, which keeps it blocked and reads it from a
// signalfd, so that no other thread, no handler and no child of the program ever sees it.
// That thread touches nothing else: each signal makes `fd()` readable for the owner's loop.
// Made, used and destroyed on one thread (the owner's); the waiting thread is its own.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {

class CpuTimeAlarms {
 public:
  // Null where the kernel offers no such timers or the thread cannot start.
  static std::unique_ptr<CpuTimeAlarms> Create();
  ~CpuTimeAlarms();
  CpuTimeAlarms(const CpuTimeAlarms&) = delete;
  CpuTimeAlarms& operator=(const CpuTimeAlarms&) = delete;

  // Readable once an alarm has gone off since the last Drain.
  int fd() const { return woken_.get(); }
  void Drain();

  // The alarm of `pid` goes off once the process has used `budget` more processor time; it
  // replaces the alarm set before. False when it cannot be set (the process is gone).
  bool Set(pid_t pid, std::chrono::nanoseconds budget);
  void Clear(pid_t pid);

 private:
  CpuTimeAlarms() = default;
  // The waiting thread: reads the signal from `signals` until `stop` is readable.
  static void Wait(int signals, int stop, int woken);

  UniqueFd woken_;  // eventfd: an alarm went off
  UniqueFd stop_;   // eventfd: the waiting thread ends
  pid_t waiter_ = 0;  // the waiting thread's id, where the signals go
  std::thread thread_;
  struct Timer;
  std::map<pid_t, std::unique_ptr<Timer>> timers_;
};

}  // namespace platform
