// A thread base with one run at a time: start runs ThreadProcMain on a new thread,
// wait blocks until no run is active.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace novasel {

class CThread {
 public:
  CThread() = default;
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Waits for a previous run, then starts a new one. Returns false when the thread
  // could not be created; the object then counts as idle.
  bool Start();
  // Blocks until no run is active and the last run's thread has ended. Any number of
  // callers may wait; it never times out.
  void Wait();

 protected:
  // The body of one run, on the new thread.
  virtual void ThreadProcMain() = 0;
  // Called by Start before the new thread exists (the download clears its stop flag).
  virtual void BeforeStart() {}

 private:
  void ThreadEntry();

  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;  // the completion event, inverted
  std::thread thread_;    // taken out under mutex_ so one party joins it
};

}  // namespace novasel
