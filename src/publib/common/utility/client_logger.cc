#include "publib/common/utility/client_logger.h"

#include <mutex>

#include "publib/common/utility/both_logger.h"

namespace {

// Holds this module's reference. At exit it flushes and lets go of its reference
// only: the registry is shared with the other modules of the process (the
// messaging library logs into the same "both" logger), so dropping every logger
// here would pull loggers from under modules that still log.
class LoggerHolder {
 public:
  ~LoggerHolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (logger_) logger_->flush();
    logger_.reset();
  }
  std::shared_ptr<spdlog::logger> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logger_;
  }
  void Set(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard<std::mutex> lock(mutex_);
    logger_ = std::move(logger);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<spdlog::logger> logger_;
};

LoggerHolder& Holder() {
  static LoggerHolder holder;
  return holder;
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeClientLogger(const std::string& directory,
                                                 std::chrono::milliseconds flush_interval) {
  return util::MakeBothLogger(directory, flush_interval);
}

void InitClientLogger() { Holder().Set(util::AcquireBothLogger()); }

std::shared_ptr<spdlog::logger> GetClientLogger() {
  static const bool initialised = (InitClientLogger(), true);
  (void)initialised;
  return Holder().Get();
}
