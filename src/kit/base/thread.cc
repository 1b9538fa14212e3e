/*
 * Starts, stops and joins the worker thread; Join does nothing when called on the worker itself,
 * where joining would throw.
 */
#include "kit/base/thread.h"

namespace nbase {

Thread::~Thread() { Join(); }

bool Thread::Start() {
  if (thread_.joinable()) return false;
  run_flag_.store(true);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Thread::Stop() {
  run_flag_.store(false);
  Join();
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace nbase
