#pragma once

#include <chrono>

#include "kit/base/thread.h"

class ApiManager;

struct IMClientOptions {
  ApiManager* api = nullptr;  // null: the process's web-API state
  std::chrono::milliseconds retryInterval{1000};
};

// The messaging login of one process: fetches the messaging credentials from the web API
// (again every retry interval until they come), logs the messaging library in once and
// ends. At most one exists per process, from the first login until MainThread::Cleanup.
class IMClient : public nbase::Thread {
 public:
  using Options = IMClientOptions;

  static constexpr unsigned kAppId = 600;
  static constexpr unsigned kDomainId = 2000;

  explicit IMClient(Options options = Options());
  ~IMClient() override;

  // UI thread, after the main window has opened: when no IMClient exists yet, creates
  // it, registers the connection, push and read-notification callbacks with the
  // messaging library and starts the thread. False when one exists already.
  static bool RegisterAndStart(Options options = Options());
  // UI thread (MainThread::Cleanup): clears the run flag, waits for the thread and
  // destroys the object. The library keeps its callbacks until the process ends.
  static void StopAndDestroy();
  static bool Exists();
  // UI thread, on the way out (MainThread::Cleanup): stops the messaging library's loop
  // thread when a login started it, so that none of the callbacks registered above runs
  // once the UI thread and the process's objects are going. For good: no later login.
  static void ShutdownMessaging();

 protected:
  void Run() override;

 private:
  // Sleeps for the retry interval, waking early when the run flag is cleared.
  void WaitBeforeRetry();

  Options options_;
};
