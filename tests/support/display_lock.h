// An X display number held under the X servers' lock file (/tmp/.X<number>-lock), as an X
// server holds the number it was started on: servers started by number (xvfb-run -a, a
// server started by hand) and other tests pass it over while the lock lives.
#pragma once

namespace test_support {

class DisplayLock {
 public:
  // Holds no number.
  DisplayLock() = default;
  // Takes a number that no live process holds the lock of and no server listens on,
  // starting from a random one clear of xvfb-run's (from 99 on) and of low numbers that
  // programs and people pick; not ok() when none could be taken.
  static DisplayLock Take();
  ~DisplayLock();
  DisplayLock(DisplayLock&& other) noexcept;
  DisplayLock& operator=(DisplayLock&& other) noexcept;
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

  bool ok() const { return number_ >= 0; }
  int number() const { return number_; }

 private:
  static constexpr int kNone = -1;
  void Release();
  int number_ = kNone;
};

}  // namespace test_support
