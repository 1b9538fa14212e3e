#include "novasel/modules/logic/thread.h"

#include <system_error>

namespace novasel {

CThread::~CThread() {
  // A derived class must have waited already (its members are gone by now); this
  // only reclaims a finished thread.
  Wait();
}

bool CThread::Start() {
  Wait();
  BeforeStart();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;  // before the thread exists, so a run that ends at once leaves it idle
  try {
    thread_ = std::thread(&CThread::ThreadEntry, this);
  } catch (const std::system_error&) {
    running_ = false;
    idle_.notify_all();
    return false;
  }
  return true;
}

void CThread::Wait() {
  std::thread finished;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
    finished.swap(thread_);
  }
  if (finished.joinable()) finished.join();
}

void CThread::ThreadEntry() {
  ThreadProcMain();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  idle_.notify_all();
}

}  // namespace novasel
