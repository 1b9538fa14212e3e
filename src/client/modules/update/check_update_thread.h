#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/base/thread.h"

class ApiManager;
class ClientSettings;

struct CheckUpdateOptions {
  ApiManager* api = nullptr;           // null: the process's web-API state
  ClientSettings* settings = nullptr;  // null: the process's settings
  std::string installDirectory;        // where "Novasel" lies, ending in "/"; empty: beside the program
  std::function<int64_t()> now;        // seconds since 1970; empty: the system clock
  std::chrono::milliseconds retryInterval{200};
};

// The update check of one start, on its own thread: up to three tries against the web
// API; a newer version starts the updater (a forced one also ends the client, an
// optional one only once every checkUpdateInterval days). MainThread starts it after
// the login window and stops it in its clean-up by clearing the run flag and waiting.
class CheckUpdateThread : public nbase::Thread {
 public:
  using Options = CheckUpdateOptions;

  static constexpr int kTries = 3;

  explicit CheckUpdateThread(Options options = Options());
  ~CheckUpdateThread() override;

 protected:
  void Run() override;

 private:
  void OfferUpdate();

  Options options_;
};
