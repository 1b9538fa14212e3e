// Diagnostic lines of the network layer: every line starts with the qualified
// operation name, " this=", the object's address and a blank.
#pragma once

#include <glog/logging.h>

#include <string>

namespace evnet {
namespace internal {
// Turns a compiler function signature into "ns::Class::Method this=0x... ".
std::string LogPrefix(const char* pretty_function, const void* self);
}  // namespace internal
}  // namespace evnet

// Warning and error lines.
#define EVNET_LOG(severity) LOG(severity) << ::evnet::internal::LogPrefix(__PRETTY_FUNCTION__, this)
// Information on one object (loop started, connection attempt, reconnect scheduled):
// verbose level 1 like the trace lines, so a program's console shows only what needs
// attention unless asked for more (--v=1 / GLOG_v=1).
#define EVNET_INFO VLOG(1) << ::evnet::internal::LogPrefix(__PRETTY_FUNCTION__, this)
// Per-event trace lines (every queued functor, every read): verbose level 1, so a
// busy loop does not flood standard error unless asked to (--v=1 / GLOG_v=1).
#define EVNET_TRACE VLOG(1) << ::evnet::internal::LogPrefix(__PRETTY_FUNCTION__, this)
