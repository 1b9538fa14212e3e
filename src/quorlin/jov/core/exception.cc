/*
 * Out-of-line members of the exported exception type: the message is moved in once, and what()
 * returns a pointer into it that stays valid as long as the exception object lives.
 */
#include "quorlin/jov/core/exception.h"

#include <utility>

namespace jov {
namespace base {

Exception::Exception(std::string message) : message_(std::move(message)) {}
Exception::Exception(const Exception& other) = default;
Exception& Exception::operator=(const Exception& other) = default;
Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept { return message_.c_str(); }
const char* Exception::stackTrace() const noexcept { return stackTrace_.c_str(); }

}  // namespace base
}  // namespace jov
