#pragma once
// Alarms on other processes' processor time: each goes off once its process has used a given
// amount more of it, in all its threads, those it starts later included. A process at rest
// uses none, so whoever waits for these alarms is woken by nothing while nothing runs; and a
// process with several busy threads uses its time that much sooner.
//
// The kernel's timers on a process's processor-time clock tell by a signal: a real-time
// signal sent to one thread of this object's own, which keeps it blocked and reads it from a
// signalfd, so that no other thread, no handler and no child of the program ever sees it.
// Each signal makes `fd()` readable for the owner's loop.
//
// The owner's loop may be held up just when it matters (WebKit holds the UI loop for up to
// half a second while a page it shows again does not draw, and that page may be the one
// filling memory), so the waiting thread also holds a process to a memory line by itself,
// where the owner asks it to: when that process's alarm goes off it reads the process's
// anonymous resident memory; over the line it stops the process (SIGSTOP), which then holds
// what it has until the owner ends it (`TakeHeld`); under it, it sets the alarm again for
// the processor time the line's pace gives. A process stopped and not taken by the owner
// within a second is let run again, its alarm set for its pace at the line: the owner may be
// held up waiting for that very process, which then answers, and is stopped again right after.
// That thread touches nothing else: no GLib, no state of the owner's but what the lock
// below guards.
// Made, used and destroyed on one thread (the owner's); the waiting thread is its own.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {

class CpuTimeAlarms {
 public:
  // The memory line the waiting thread holds processes to.
  struct MemoryLine {
    uint64_t most_bytes = 0;
    // The processor time a process that holds `held` bytes (at most the line) may use before
    // it is read again. Called on the waiting thread: a pure function.
    std::function<std::chrono::nanoseconds(uint64_t held)> next_read;
  };

  // Null where the kernel offers no such timers or the thread cannot start. Without a line
  // (`most_bytes` 0) no process is held.
  static std::unique_ptr<CpuTimeAlarms> Create();
  static std::unique_ptr<CpuTimeAlarms> Create(MemoryLine line);
  ~CpuTimeAlarms();
  CpuTimeAlarms(const CpuTimeAlarms&) = delete;
  CpuTimeAlarms& operator=(const CpuTimeAlarms&) = delete;

  // Readable once an alarm has gone off since the last Drain.
  int fd() const { return woken_.get(); }
  void Drain();

  // The alarm of `pid` goes off once the process has used `budget` more processor time; it
  // replaces the alarm set before. With `hold`, the waiting thread holds the process to the
  // memory line from then on. False when it cannot be set (the process is gone).
  bool Set(pid_t pid, std::chrono::nanoseconds budget, bool hold = false);
  void Clear(pid_t pid);

  // The processes the waiting thread stopped over the line since the last call, with the
  // anonymous resident bytes it read: each stays stopped until the owner ends it.
  std::map<pid_t, uint64_t> TakeHeld();

  // A stopped process that the owner has not taken runs again after this.
  static constexpr std::chrono::milliseconds kHeldAtMost{1000};

 private:
  struct Timer;
  explicit CpuTimeAlarms(MemoryLine line);
  // The waiting thread: reads the signal from `signals` until `stop_` is readable.
  void Wait(int signals);
  // The alarm of `pid` went off (waiting thread).
  void Hold(pid_t pid);
  // Lets the processes stopped longer than kHeldAtMost run again; returns how long until the
  // next one is due (-1: none is stopped), in milliseconds for poll (waiting thread).
  int LetOverdueRun();
  struct Held {
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point since;
  };

  const MemoryLine line_;
  UniqueFd woken_;  // eventfd: an alarm went off
  UniqueFd stop_;   // eventfd: the waiting thread ends
  pid_t waiter_ = 0;  // the waiting thread's id, where the signals go
  std::mutex lock_;   // guards what follows, shared with the waiting thread
  std::map<pid_t, std::unique_ptr<Timer>> timers_;
  std::map<pid_t, Held> held_;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace platform
