#include "platform/cpu_time_alarms.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>

namespace platform {
namespace {

// One of the last real-time signals: the C library takes the first ones for itself, and the
// signal only ever goes to the waiting thread, which keeps it blocked.
int AlarmSignal() { return SIGRTMAX - 2; }

sigset_t AlarmSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, AlarmSignal());
  return set;
}

void Signal(int eventfd) {
  const uint64_t one = 1;
  while (::write(eventfd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct CpuTimeAlarms::Timer {
  explicit Timer(timer_t timer) : id(timer) {}
  ~Timer() { ::timer_delete(id); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  timer_t id;
};

std::unique_ptr<CpuTimeAlarms> CpuTimeAlarms::Create() {
  std::unique_ptr<CpuTimeAlarms> alarms(new CpuTimeAlarms());
  alarms->woken_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  alarms->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!alarms->woken_ || !alarms->stop_) return nullptr;
  std::promise<pid_t> started;
  std::future<pid_t> waiter = started.get_future();
  const int stop = alarms->stop_.get();
  const int woken = alarms->woken_.get();
  try {
    alarms->thread_ = std::thread([stop, woken, &started] {
      // Blocked here before anything can send it: the signal stays pending for this thread.
      const sigset_t set = AlarmSignalSet();
      UniqueFd signals;
      if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0) signals.reset(::signalfd(-1, &set, SFD_CLOEXEC));
      started.set_value(signals ? ::gettid() : 0);
      if (signals) Wait(signals.get(), stop, woken);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  alarms->waiter_ = waiter.get();
  if (alarms->waiter_ == 0) {
    alarms->thread_.join();
    return nullptr;
  }
  return alarms;
}

CpuTimeAlarms::~CpuTimeAlarms() {
  timers_.clear();
  if (thread_.joinable()) {
    Signal(stop_.get());
    thread_.join();
  }
}

void CpuTimeAlarms::Wait(int signals, int stop, int woken) {
  for (;;) {
    pollfd watch[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watch[1].revents != 0) return;
    if (watch[0].revents & POLLIN) {
      signalfd_siginfo info[8];
      if (::read(signals, info, sizeof info) > 0) Signal(woken);
    }
  }
}

void CpuTimeAlarms::Drain() {
  uint64_t count = 0;
  while (::read(woken_.get(), &count, sizeof count) > 0) {
  }
}

bool CpuTimeAlarms::Set(pid_t pid, std::chrono::nanoseconds budget) {
  auto it = timers_.find(pid);
  if (it == timers_.end()) {
    clockid_t clock;
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0) return false;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = AlarmSignal();
    event._sigev_un._tid = waiter_;
    timer_t id;
    if (::timer_create(clock, &event, &id) != 0) return false;
    it = timers_.emplace(pid, std::make_unique<Timer>(id)).first;
  }
  // Relative to the process's clock now; a budget of nothing would disarm it.
  const int64_t nanoseconds = std::max<int64_t>(budget.count(), 1);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  if (::timer_settime(it->second->id, 0, &when, nullptr) != 0) {
    timers_.erase(it);
    return false;
  }
  return true;
}

void CpuTimeAlarms::Clear(pid_t pid) { timers_.erase(pid); }

}  // namespace platform
