// An X server of the test's own. Tests that drive a real program with synthetic clicks at
// window coordinates run on it, so windows of tests running in parallel on the shared
// display cannot cover theirs.
#pragma once

#include <string>

namespace test_support {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number and points DISPLAY of this process (and so of
  // every program it starts) at it; the previous DISPLAY comes back at destruction.
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  int pid_ = -1;
  std::string name_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace test_support
