#include "platform/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};

// What the signal handler shares with the loop and with the last road, made once and kept
// for the life of the process (a handler on another thread may still be using them when a
// watch goes). Only lock-free atomics, a pipe and a semaphore: the handler may touch
// nothing else.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<long long>::is_always_lock_free);
std::atomic<bool> g_watching{false};
int g_wake_read = -1;
int g_wake_write = -1;
std::atomic<int> g_first_signal{0};
std::atomic<long long> g_end_after_ms{0};
sem_t g_last_road_wake;

// Async-signal-safe only.
void OnTerminationSignal(int signal) {
  const int saved_errno = errno;
  int none = 0;
  if (g_first_signal.compare_exchange_strong(none, signal)) ::sem_post(&g_last_road_wake);
  if (g_watching.load()) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe holds enough of them already.
    [[maybe_unused]] const ssize_t ignored = ::write(g_wake_write, &number, 1);
  }
  errno = saved_errno;
}

[[noreturn]] void EndAsTheSignalDoes(int signal) {
  static constexpr char kLine[] = "termination signal: the process did not end in time; ended without its exit road\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// A thread of its own that waits for the first signal and then for the limit. It touches
// nothing of the process but the shared state above, so no lock another thread may hold
// stops it. It is never joined: it must outlive every object of the program.
void RunLastRoad() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  while (::sem_wait(&g_last_road_wake) != 0) {
  }
  timespec deadline = {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long end_after_ms = g_end_after_ms.load();
  deadline.tv_sec += static_cast<time_t>(end_after_ms / 1000);
  deadline.tv_nsec += static_cast<long>(end_after_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  EndAsTheSignalDoes(g_first_signal.load());
}

bool SetUpOnce() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_read = ends[0];
    g_wake_write = ends[1];
    if (::sem_init(&g_last_road_wake, 0, 0) != 0) return;
    try {
      std::thread(RunLastRoad).detach();
    } catch (const std::system_error&) {
      return;
    }
    ready = true;
  });
  return ready;
}

// Signals that came while nothing watched were handled by the disposition of then.
void DropOldWakeUps() {
  unsigned char numbers[64];
  while (::read(g_wake_read, numbers, sizeof numbers) > 0) {
  }
}

class SignalWatch : public TerminationSignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {}
  ~SignalWatch() override {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    if (owns_watch_) g_watching.store(false);
    if (source_) g_source_remove(source_);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  bool Start() {
    bool none = false;
    if (!g_watching.compare_exchange_strong(none, true)) return false;  // another watch holds the signals
    owns_watch_ = true;
    DropOldWakeUps();
    source_ = g_unix_fd_add(g_wake_read, G_IO_IN, &SignalWatch::OnWake, this);
    struct sigaction handler = {};
    handler.sa_handler = OnTerminationSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
      installed_[i] = ::sigaction(kSignals[i], &handler, &previous_[i]) == 0;
      if (!installed_[i]) return false;
    }
    return true;
  }

 private:
  static gboolean OnWake(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SignalWatch*>(data);
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(fd, numbers, sizeof numbers)) > 0) {
      for (ssize_t i = 0; i < count; ++i) self->on_signal_(numbers[i]);
    }
    return G_SOURCE_CONTINUE;
  }

  std::function<void(int)> on_signal_;
  bool owns_watch_ = false;
  guint source_ = 0;
  std::array<struct sigaction, kSignals.size()> previous_ = {};
  std::array<bool, kSignals.size()> installed_ = {};
};

}  // namespace

std::unique_ptr<TerminationSignalWatch> WatchTerminationSignals(std::function<void(int)> on_signal,
                                                                std::chrono::milliseconds end_after) {
  if (!SetUpOnce()) return nullptr;
  g_end_after_ms.store(end_after.count());
  auto watch = std::make_unique<SignalWatch>(std::move(on_signal));
  if (!watch->Start()) return nullptr;
  return watch;
}

}  // namespace platform
