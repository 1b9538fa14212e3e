#pragma once

#include <exception>
#include <string>

#include "quorlin/jov/core/export.h"

namespace jov {
namespace base {

// Offered to users of the library; the library itself never throws it.
class JOV_EXPORT Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() noexcept override;

  const char* what() const noexcept override;
  const char* stackTrace() const noexcept;

 private:
  std::string message_;
  std::string stackTrace_;
};

}  // namespace base
}  // namespace jov
