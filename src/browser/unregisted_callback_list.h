#pragma once
// A list of closures kept until the list is cleared. Adding returns a closure that takes
// the entry out again; that closure does nothing once the list is gone.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/base/callback.h"

namespace ui_comp {

template <typename Callback>
class UnregistedCallbackList : public virtual nbase::SupportWeakCallback {
 public:
  std::function<void()> AddCallback(const Callback& callback) {
    auto entry = std::make_shared<Callback>(callback);
    entries_.push_back(entry);
    Callback* key = entry.get();
    return ToWeakCallback([this, key] {
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->get() == key) {
          entries_.erase(it);
          return;
        }
      }
    });
  }

  // Runs every entry once, in the order added. Entries added while running wait for
  // the next call.
  template <typename... Args>
  void RunAll(Args&&... args) const {
    auto snapshot = entries_;
    for (const auto& entry : snapshot) (*entry)(args...);
  }

  void Clear() { entries_.clear(); }
  bool IsEmpty() const { return entries_.empty(); }
  std::size_t Size() const { return entries_.size(); }

 private:
  std::vector<std::shared_ptr<Callback>> entries_;
};

}  // namespace ui_comp
