#include "platform/termination_signals.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

// GLib's handler only writes to a wake-up pipe; the callback runs from the main loop.
class GlibSignalWatch : public TerminationSignalWatch {
 public:
  explicit GlibSignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {}
  ~GlibSignalWatch() override {
    for (guint source : sources_) g_source_remove(source);
  }
  GlibSignalWatch(const GlibSignalWatch&) = delete;
  GlibSignalWatch& operator=(const GlibSignalWatch&) = delete;

  bool Watch(int signal) {
    Link* link = links_.emplace_back(std::make_unique<Link>(Link{this, signal})).get();
    const guint source = g_unix_signal_add(signal, &GlibSignalWatch::OnSignal, link);
    if (source == 0) return false;
    sources_.push_back(source);
    return true;
  }

 private:
  struct Link {
    GlibSignalWatch* watch;
    int signal;
  };

  static gboolean OnSignal(gpointer data) {
    const auto* link = static_cast<const Link*>(data);
    link->watch->on_signal_(link->signal);
    return G_SOURCE_CONTINUE;
  }

  std::function<void(int)> on_signal_;
  // The sources keep pointers to the links.
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<guint> sources_;
};

}  // namespace

std::unique_ptr<TerminationSignalWatch> WatchTerminationSignals(std::function<void(int)> on_signal) {
  auto watch = std::make_unique<GlibSignalWatch>(std::move(on_signal));
  if (!watch->Watch(SIGTERM) || !watch->Watch(SIGINT)) return nullptr;
  return watch;
}

}  // namespace platform
