#pragma once

#include <functional>

namespace evnet {
// The unit of work of the network layer and every timer body.
using Functor = std::function<void()>;
}  // namespace evnet
