// A worker thread with a run flag. The flag is set by Start() and cleared by Stop();
// Run() is expected to test it (run_flag()) often enough to end soon after a Stop().
// Threads are never killed: Stop() clears the flag and waits.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace nbase {

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A subclass whose Run() uses its own members must Stop() in its own destructor; this
  // one only waits for a thread that is still running.
  virtual ~Thread();

  // Starts Run() on a new thread; false when it already runs.
  bool Start();
  // Clears the run flag and waits for the thread. Not from the thread itself.
  virtual void Stop();
  // Waits for the thread without touching the run flag.
  void Join();

  bool run_flag() const { return run_flag_.load(); }
  void set_run_flag(bool value) { run_flag_.store(value); }
  bool IsRunning() const { return thread_.joinable(); }

 protected:
  virtual void Run() = 0;

 private:
  std::atomic<bool> run_flag_{false};
  std::thread thread_;
};

}  // namespace nbase
