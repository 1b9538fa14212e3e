#pragma once

#include "quorlin/jov/core/export.h"

namespace jov {
namespace base {

// Base of the library's process-wide objects: they are never copied.
class JOV_EXPORT noncopyable {
 public:
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;

 protected:
  noncopyable();
  virtual ~noncopyable();
};

}  // namespace base
}  // namespace jov
