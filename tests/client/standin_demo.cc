#include "client/standin_demo.h"

#include <thread>

#include "support/temp_directory.h"

namespace client_test {

DemoService::DemoService(const Installation& installation, const std::string& log_path)
    : log_path_(log_path),
      process_("demo.py", {installation.dir(), "--state-dir", installation.File("standin"), "--push-every", "3600"},
               log_path, test_support::kStateDeadline) {}

bool DemoService::WaitForPage(const std::string& path, std::chrono::milliseconds timeout) const {
  const std::string line = "\"GET " + path + " HTTP/1.1\" 200";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (test_support::ReadFile(log_path_).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int DemoService::PageRequests(const std::string& path) const {
  const std::string line = "\"GET " + path + " HTTP/1.1\" 200";
  const std::string log = test_support::ReadFile(log_path_);
  int count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
  return count;
}

}  // namespace client_test
