#include "platform/cpu_time_alarms.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <utility>

#include "platform/process_reader.h"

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

// The C library's own wrappers of these lack C linkage in its header here.
int OpenProcess(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool SignalProcess(int pidfd, int signal) { return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0; }

// Relative to the process's clock now; a budget of nothing would disarm it.
bool SetTimer(timer_t timer, std::chrono::nanoseconds budget) {
  const int64_t nanoseconds = std::max<int64_t>(budget.count(), 1);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return ::timer_settime(timer, 0, &when, nullptr) == 0;
}

}  // namespace

struct CpuTimeAlarms::Timer {
  Timer(timer_t timer, UniqueFd process) : id(timer), pidfd(std::move(process)) {}
  ~Timer() { ::timer_delete(id); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  timer_t id;
  // The process itself, not its number: a number given to another process since is never
  // stopped.
  UniqueFd pidfd;
  bool hold = false;
};

CpuTimeAlarms::CpuTimeAlarms(MemoryLine line) : line_(std::move(line)) {}

std::unique_ptr<CpuTimeAlarms> CpuTimeAlarms::Create() { return Create(MemoryLine()); }

std::unique_ptr<CpuTimeAlarms> CpuTimeAlarms::Create(MemoryLine line) {
  std::unique_ptr<CpuTimeAlarms> alarms(new CpuTimeAlarms(std::move(line)));
  alarms->woken_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  alarms->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!alarms->woken_ || !alarms->stop_) return nullptr;
  std::promise<pid_t> started;
  std::future<pid_t> waiter = started.get_future();
  CpuTimeAlarms* self = alarms.get();
  try {
    alarms->thread_ = std::thread([self, &started] {
      // Blocked here before anything can send it: the signal stays pending for this thread.
      const sigset_t set = AlarmSignalSet();
      UniqueFd signals;
      if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0) signals.reset(::signalfd(-1, &set, SFD_CLOEXEC));
      started.set_value(signals ? ::gettid() : 0);
      if (signals) self->Wait(signals.get());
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
  {
    std::lock_guard<std::mutex> guard(lock_);
    timers_.clear();
  }
  if (thread_.joinable()) {
    Signal(stop_.get());
    thread_.join();
  }
}

void CpuTimeAlarms::Wait(int signals) {
  for (;;) {
    pollfd watch[2] = {{signals, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(watch, 2, LetOverdueRun()) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watch[1].revents != 0) return;
    if (watch[0].revents & POLLIN) {
      signalfd_siginfo info[8];
      const ssize_t got = ::read(signals, info, sizeof info);
      if (got <= 0) continue;
      for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof info[0]); ++i) Hold(static_cast<pid_t>(info[i].ssi_int));
      Signal(woken_.get());
    }
  }
}

void CpuTimeAlarms::Hold(pid_t pid) {
  if (line_.most_bytes == 0 || pid <= 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = timers_.find(pid);
    if (it == timers_.end() || !it->second->hold) return;
  }
  // Read outside the lock: the owner's Set and Clear do not wait for /proc.
  const int64_t bytes = ProcessReader::System().AnonymousResidentBytes(pid);
  if (bytes < 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = timers_.find(pid);
  if (it == timers_.end() || !it->second->hold) return;
  if (static_cast<uint64_t>(bytes) > line_.most_bytes) {
    if (SignalProcess(it->second->pidfd.get(), SIGSTOP)) {
      held_[pid] = Held{static_cast<uint64_t>(bytes), std::chrono::steady_clock::now()};
    }
    return;
  }
  SetTimer(it->second->id, line_.next_read(static_cast<uint64_t>(bytes)));
}

int CpuTimeAlarms::LetOverdueRun() {
  std::lock_guard<std::mutex> guard(lock_);
  const auto now = std::chrono::steady_clock::now();
  std::chrono::milliseconds next = std::chrono::milliseconds::max();
  bool let_run = false;
  for (auto it = held_.begin(); it != held_.end();) {
    const auto due = it->second.since + kHeldAtMost;
    if (due > now) {
      next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(due - now));
      ++it;
      continue;
    }
    auto timer = timers_.find(it->first);
    if (timer != timers_.end()) {
      // Read again at its next step: over the line it is stopped again.
      SetTimer(timer->second->id, line_.next_read(line_.most_bytes));
      SignalProcess(timer->second->pidfd.get(), SIGCONT);
      let_run = true;
    }
    it = held_.erase(it);
  }
  // The owner hears of it: its look finds the process over the line.
  if (let_run) Signal(woken_.get());
  return next == std::chrono::milliseconds::max() ? -1 : static_cast<int>(next.count());
}

void CpuTimeAlarms::Drain() {
  uint64_t count = 0;
  while (::read(woken_.get(), &count, sizeof count) > 0) {
  }
}

bool CpuTimeAlarms::Set(pid_t pid, std::chrono::nanoseconds budget, bool hold) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = timers_.find(pid);
  if (it == timers_.end()) {
    clockid_t clock;
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0) return false;
    UniqueFd process(OpenProcess(pid));
    if (!process) return false;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = AlarmSignal();
    event.sigev_value.sival_int = pid;  // tells the waiting thread whose alarm it is
    event._sigev_un._tid = waiter_;
    timer_t id;
    if (::timer_create(clock, &event, &id) != 0) return false;
    it = timers_.emplace(pid, std::make_unique<Timer>(id, std::move(process))).first;
  }
  it->second->hold = hold;
  if (!SetTimer(it->second->id, budget)) {
    timers_.erase(it);
    return false;
  }
  return true;
}

void CpuTimeAlarms::Clear(pid_t pid) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_.erase(pid);
  held_.erase(pid);
}

std::map<pid_t, uint64_t> CpuTimeAlarms::TakeHeld() {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<pid_t, uint64_t> held;
  for (const auto& [pid, stopped] : held_) held[pid] = stopped.bytes;
  held_.clear();
  return held;
}

}  // namespace platform
