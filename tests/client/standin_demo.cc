#include "client/standin_demo.h"

#include <cmath>
#include <thread>

#include "support/temp_directory.h"

namespace client_test {

DemoService::DemoService(const Installation& installation, const std::string& log_path)
    : log_path_(log_path),
      process_("demo.py", {installation.dir(), "--state-dir", installation.File("standin"), "--push-every", "3600"},
               log_path, test_support::kStateDeadline) {}

// Polls the whole log every 100 ms until the request line appears; with a timeout of zero the loop
// never runs and the answer is false.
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
  // Counts matches that do not overlap: each search resumes just past the previous match.
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
  return count;
}

PageColour StandinTabPageColour(int n) {
  // Standard HSL-to-RGB conversion with the hue in sixths of the circle. For n = 1 the hue is 137,
  // so h is about 2.283, the third branch is taken, and the result is (40, 189, 82).
  const double h = (n * 137) % 360 / 60.0, s = 0.65, l = 0.45;
  const double c = (1 - std::abs(2 * l - 1)) * s;
  const double x = c * (1 - std::abs(std::fmod(h, 2) - 1));
  const double m = l - c / 2;
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  auto byte = [m](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
  return {byte(r), byte(g), byte(b)};
}

}  // namespace client_test
