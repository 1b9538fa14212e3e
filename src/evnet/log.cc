/*
 * Cuts a __PRETTY_FUNCTION__ string down to the qualified function name for log prefixes.
 */
#include "evnet/log.h"

#include <sstream>

namespace evnet {
namespace internal {

std::string LogPrefix(const char* pretty_function, const void* self) {
  std::string sig(pretty_function);
  // The parameter list is the first '(' outside template brackets.
  int depth = 0;
  size_t open = std::string::npos;
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == '(' && depth == 0) { open = i; break; }
  }
  if (open == std::string::npos) open = sig.size();
  size_t start = 0;
  depth = 0;
  // Scans back from the parameter list to the last blank outside template brackets: "void
  // evnet::EventLoop::Run()" gives "evnet::EventLoop::Run"; a constructor, having no blank, keeps
  // everything before "(".
  for (size_t i = open; i > 0; --i) {
    char c = sig[i - 1];
    if (c == '>') ++depth;
    else if (c == '<') --depth;
    else if (c == ' ' && depth == 0) { start = i; break; }
  }
  std::ostringstream out;
  out << sig.substr(start, open - start) << " this=" << self << ' ';
  return out.str();
}

}  // namespace internal
}  // namespace evnet
