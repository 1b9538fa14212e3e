#include "quorlin/jov/core/noncopyable.h"

namespace jov {
namespace base {

noncopyable::noncopyable() = default;
noncopyable::~noncopyable() = default;

}  // namespace base
}  // namespace jov
