#pragma once

#include "kit/base/framework_thread.h"

// The client's UI thread object. It is not a new thread: the start-up runs it on the
// process's main thread with the kit's UI loop, Init before the loop and Cleanup after.
class MainThread : public nbase::FrameworkThread {
 public:
  MainThread() : nbase::FrameworkThread("MainThread") {}
  ~MainThread() override;

 protected:
  void Init() override;
  void Cleanup() override;
};
