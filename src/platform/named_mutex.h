#pragma once

#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// A name that at most one process of the user holds at a time (an flock on
// "<runtime folder>/<name>.lock"). The lock goes with the object or with the
// process, however it ends.
class NamedMutex {
 public:
  // nullptr when another holder has the name or the lock file cannot be opened.
  static std::unique_ptr<NamedMutex> TryAcquire(const std::string& name);

  // The same in a given folder (tests, and callers that share a folder of their own).
  static std::unique_ptr<NamedMutex> TryAcquireIn(const std::string& directory, const std::string& name);

  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
