#pragma once

#include <cstdint>

struct timeval;

namespace evnet {

// A time span as a signed count of nanoseconds.
class Duration {
 public:
  static constexpr int64_t kNanosecond = 1;
  static constexpr int64_t kMicrosecond = 1000 * kNanosecond;
  static constexpr int64_t kMillisecond = 1000 * kMicrosecond;
  static constexpr int64_t kSecond = 1000 * kMillisecond;

  constexpr Duration() = default;
  // Seconds as a floating value; the product is truncated toward zero.
  explicit Duration(double seconds) : ns_(static_cast<int64_t>(seconds * static_cast<double>(kSecond))) {}
  static constexpr Duration FromNanoseconds(int64_t ns) { return Duration(ns, 0); }

  int64_t Nanoseconds() const { return ns_; }
  double Seconds() const { return static_cast<double>(ns_) / static_cast<double>(kSecond); }
  double Milliseconds() const { return static_cast<double>(ns_) / static_cast<double>(kMillisecond); }
  bool IsZero() const { return ns_ == 0; }
  void To(struct timeval* tv) const;

  bool operator<(const Duration& o) const { return ns_ < o.ns_; }
  bool operator==(const Duration& o) const { return ns_ == o.ns_; }

 private:
  constexpr Duration(int64_t ns, int) : ns_(ns) {}
  int64_t ns_ = 0;
};

}  // namespace evnet
