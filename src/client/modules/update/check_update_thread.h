#pragma once

#include "kit/base/thread.h"

// The update check of one start, on its own thread. MainThread starts it after the login
// window and stops it in its clean-up by clearing the run flag and waiting.
class CheckUpdateThread : public nbase::Thread {
 public:
  ~CheckUpdateThread() override;

 protected:
  void Run() override;
};
