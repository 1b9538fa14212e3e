#include "quorlin/jov/core/jov_logger.h"

#include "quorlin/jov/core/log.h"

#include "publib/common/utility/async_logger.h"
#include "publib/common/utility/both_logger.h"

namespace jov {

// One registry per process: the client program's "both" is shared, never replaced.
JovLogger::JovLogger()
    : logger_(util::AcquireBothLogger()), async_(dynamic_cast<util::AsyncLogger*>(logger_.get())) {}

JovLogger::~JovLogger() {
  // Other modules of the process may still log through "both": flush and let go of our
  // reference only, leaving the registry as it is.
  if (logger_) logger_->flush();
  async_ = nullptr;
  logger_.reset();
}

std::shared_ptr<spdlog::logger> JovLogger::GetLogger() { return logger_; }

}  // namespace jov

jov::JovLogger& GetInstance() { return jov::LibraryLogger(); }
