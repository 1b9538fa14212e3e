#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "publib/common/utility/client_logger.h"

namespace test_support {

// Copies the client log's lines into memory for the life of the object. Make it before
// the threads that log start. The logger writes on a thread of its own: its sink list is
// changed only once what was logged before is written (flush), and Text flushes the
// logger so that every line logged before the call is in.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
    GetClientLogger()->flush();
    GetClientLogger()->sinks().push_back(sink_);
  }
  ~LogCapture() {
    GetClientLogger()->flush();
    auto& sinks = GetClientLogger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() {
    GetClientLogger()->flush();
    return stream_.str();
  }
  int Count(const std::string& text) {
    const std::string all = Text();
    int count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace test_support
