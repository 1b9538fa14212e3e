// Weak binding: a callable bound to an object's weak flag does nothing once the object
// is gone. Check and call happen on the thread that calls the callable, so bind only
// objects that live on that thread (windows and controls on the UI thread).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace nbase {

struct WeakFlag {};

template <typename F>
class WeakCallback {
 public:
  WeakCallback(std::weak_ptr<WeakFlag> flag, F f) : flag_(std::move(flag)), f_(std::move(f)) {}

  // Calls the bound callable while the owner lives; otherwise returns a
  // value-initialised result (false, 0, nothing).
  template <typename... Args>
  auto operator()(Args&&... args) const -> decltype(std::declval<const F&>()(std::forward<Args>(args)...)) {
    using Result = decltype(f_(std::forward<Args>(args)...));
    if (flag_.expired()) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result{};
      }
    }
    return f_(std::forward<Args>(args)...);
  }

  bool Expired() const { return flag_.expired(); }

 private:
  std::weak_ptr<WeakFlag> flag_;
  F f_;
};

// Base of every object that hands out weakly bound callbacks. A copy gets a flag of its own.
class SupportWeakCallback {
 public:
  SupportWeakCallback() = default;
  SupportWeakCallback(const SupportWeakCallback&) {}
  SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
  virtual ~SupportWeakCallback() = default;

  std::weak_ptr<WeakFlag> GetWeakFlag() const { return flag_; }

  template <typename F>
  WeakCallback<std::decay_t<F>> ToWeakCallback(F&& f) const {
    return WeakCallback<std::decay_t<F>>(flag_, std::forward<F>(f));
  }

 protected:
  // Makes every callback handed out so far do nothing.
  void CancelWeakCallbacks() { flag_ = std::make_shared<WeakFlag>(); }

 private:
  std::shared_ptr<WeakFlag> flag_ = std::make_shared<WeakFlag>();
};

// A stand-alone flag for code that is not itself the target object: Cancel() drops
// every callback bound so far, as if their owner had been destroyed.
class WeakCallbackFlag : public SupportWeakCallback {
 public:
  void Cancel() { CancelWeakCallbacks(); }
};

}  // namespace nbase
