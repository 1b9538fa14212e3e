#include "cef/internal/web_process_memory.h"

#include <glib-unix.h>

#include <algorithm>

#include "cef/internal/cef_log.h"

namespace cef_internal {
namespace {

// A process with no look planned sooner is looked at within this.
constexpr std::chrono::milliseconds kLatestLook{5000};
// Looks come no closer than this, however near its limit a process is.
constexpr std::chrono::milliseconds kSoonestLook{10};
// A process is to be ended before it holds the limit and a half: a look is planned for when
// it could hold this much, which leaves a margin for the time its end takes.
constexpr double kPlannedMost = 1.4;
// An ended web process that is still there after this, or a network process that has given
// back nothing of what it kept by then, is not waited for any more.
constexpr std::chrono::milliseconds kEndTakesAtMost{30000};
// A network process over the limit has another web process ended for it no sooner than this
// after the one before.
constexpr std::chrono::milliseconds kNetworkEndsApart{1000};

}  // namespace

WebProcessMemoryWatch::WebProcessMemoryWatch(uint64_t limit_bytes, uint64_t fastest_growth, WebProcesses& processes,
                                             End end, std::unique_ptr<platform::CpuTimeAlarms> alarms, Clock clock)
    : limit_bytes_(limit_bytes),
      fastest_growth_(std::max<uint64_t>(fastest_growth, 1)),
      processes_(processes),
      end_(std::move(end)),
      alarms_(std::move(alarms)),
      clock_(std::move(clock)) {
  if (alarms_) {
    alarm_source_.Reset(g_unix_fd_add(alarms_->fd(), G_IO_IN, OnAlarm, this));
  } else {
    CEF_LOG_WARN("no alarms on the web processes' processor time: their memory is looked at by the clock");
  }
}

WebProcessMemoryWatch::~WebProcessMemoryWatch() { CEF_CHECK_THREAD(thread_checker_); }

std::chrono::milliseconds WebProcessMemoryWatch::TimeToNextLook(uint64_t held, uint64_t limit,
                                                                uint64_t fastest_growth) {
  const double room = kPlannedMost * static_cast<double>(limit) - static_cast<double>(held);
  if (room <= 0 || fastest_growth == 0) return kSoonestLook;
  const double seconds = room / static_cast<double>(fastest_growth);
  if (seconds * 1000 >= static_cast<double>(kLatestLook.count())) return kLatestLook;
  return std::max(kSoonestLook, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

platform::CpuTimeAlarms::MemoryLine WebProcessMemoryWatch::AlarmLine(uint64_t limit, uint64_t fastest_growth) {
  const uint64_t growth = std::max<uint64_t>(fastest_growth, 1);
  return {limit, [limit, growth](uint64_t held) -> std::chrono::nanoseconds { return TimeToNextLook(held, limit, growth); }};
}

const char* WebProcessMemoryWatch::Describe(Suspicion suspicion) {
  switch (suspicion) {
    case Suspicion::kShowsNoPage:
      return "it shows no page";
    case Suspicion::kOtherSite:
      return "its pages of another site were busy since the network process held half the limit";
    case Suspicion::kWebApp:
      break;
  }
  return "its pages of the web application were busy since the network process held half the limit, and no "
         "other web process is left to end";
}

void WebProcessMemoryWatch::Watch(const std::string& process) {
  CEF_CHECK_THREAD(thread_checker_);
  if (process.empty() || watched_.count(process)) return;
  const WebProcesses::Process known = processes_.Get(process);
  if (!known.pid) {
    CEF_LOG_WARN("web process {} not found among this program's: its memory is left to WebKit's check", process);
    return;
  }
  const std::optional<platform::ProcessStat> stat = processes_.reader().Stat(known.pid);
  const uint64_t used = stat ? stat->cpu_ticks : 0;
  watched_[process] = Watched{known.pid, used, used};
  // A new process is read at once: what it holds sets the pace.
  LookIn(std::chrono::milliseconds(0));
}

void WebProcessMemoryWatch::LookIn(std::chrono::milliseconds wait) {
  look_.Reset(g_timeout_add(static_cast<guint>(wait.count()), OnLook, this));
}

gboolean WebProcessMemoryWatch::OnLook(gpointer data) {
  auto* self = static_cast<WebProcessMemoryWatch*>(data);
  self->look_.Expired();
  self->Look();
  return G_SOURCE_REMOVE;
}

gboolean WebProcessMemoryWatch::OnAlarm(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<WebProcessMemoryWatch*>(data);
  self->alarms_->Drain();
  self->Look();
  return G_SOURCE_CONTINUE;
}

bool WebProcessMemoryWatch::Alarm(pid_t pid, std::chrono::milliseconds budget) {
  if (!alarms_) return false;
  // A web process is held at its limit by the alarm's own thread too; the network process is
  // never stopped (it is not ended).
  if (alarms_->Set(pid, budget, pid != network_.pid)) return true;
  // The process may be gone; one that runs and has no alarm is paced by the clock.
  if (!clock_paced_told_ && processes_.reader().Stat(pid)) {
    CEF_LOG_WARN("no alarm on the processor time of process {}: its memory is looked at by the clock", pid);
    clock_paced_told_ = true;
  }
  return false;
}

void WebProcessMemoryWatch::Look() {
  CEF_CHECK_THREAD(thread_checker_);
  const platform::ProcessReader& reader = processes_.reader();
  std::vector<std::string> over;
  std::map<pid_t, std::chrono::milliseconds> budgets;  // processor time until the next look, by process
  // Stopped by the alarm's thread, over the limit when it read them.
  const std::map<pid_t, uint64_t> stopped_over = alarms_ ? alarms_->TakeHeld() : std::map<pid_t, uint64_t>();
  for (auto it = watched_.begin(); it != watched_.end();) {
    const WebProcesses::Process process = processes_.Get(it->first);
    const int64_t bytes = reader.AnonymousResidentBytes(it->second.pid);
    const std::optional<platform::ProcessStat> stat = reader.Stat(it->second.pid);
    // Gone (or ended and not yet reaped), or its number now belongs to another process.
    if (process.pid != it->second.pid || bytes < 0 || !stat || stat->started_ticks != process.started_ticks ||
        stat->state == 'Z' || stat->state == 'X') {
      if (alarms_) alarms_->Clear(it->second.pid);
      processes_.Forget(it->first);
      it = watched_.erase(it);
      continue;
    }
    it->second.cpu_ticks = stat->cpu_ticks;
    const auto stopped = stopped_over.find(it->second.pid);
    const bool was_stopped = stopped != stopped_over.end();
    const uint64_t seen = std::max(static_cast<uint64_t>(bytes), was_stopped ? stopped->second : 0);
    // A process held stopped waits for its end, whatever it holds now.
    if (seen > limit_bytes_ || was_stopped) {
      if (!it->second.over_limit_logged) {
        CEF_LOG_WARN("web process {} holds {} MiB, over its limit of {} MiB{}", it->first, seen >> 20,
                     limit_bytes_ >> 20, was_stopped ? " (held stopped since)" : "");
      }
      it->second.over_limit_logged = true;
      over.push_back(it->first);
    } else {
      budgets[it->second.pid] = TimeToNextLook(static_cast<uint64_t>(bytes), limit_bytes_, fastest_growth_);
    }
    ++it;
  }
  for (const std::string& process : over) EndWatched(process, "over its memory limit");

  std::chrono::milliseconds wall = std::chrono::milliseconds::max();  // none
  // Nothing is watched without a page: the network process then takes nothing from one.
  if (watched_.empty()) {
    if (alarms_ && network_.pid) alarms_->Clear(network_.pid);
    network_ = WebProcesses::Process{};
    held_at_end_ = -1;
    ending_.clear();
    network_waits_ = false;
  } else {
    int64_t held = 0;
    if (ReadNetworkProcess(&held)) {
      // A web process ended at this look may be the one that filled it: nobody else is
      // ended for it before that one is gone.
      if (!over.empty()) {
        held_at_end_ = std::max(held_at_end_, held);
        ended_at_ = clock_();
      }
      const std::vector<Suspect> suspects = JudgeNetworkProcess(held);
      // One ended at this look for its own limit: nobody else before it is gone.
      if (!over.empty()) network_waits_ = static_cast<uint64_t>(held) > limit_bytes_;
      if (!suspects.empty() && over.empty()) {
        const Suspect& first = suspects.front();
        CEF_LOG_WARN("network process holds {} MiB, over the limit of {} MiB: web process {} is ended for it, as {}",
                     held >> 20, limit_bytes_ >> 20, first.process, Describe(first.why));
        held_at_end_ = std::max(held_at_end_, held);
        ended_at_ = network_named_at_ = clock_();
        EndWatched(first.process, "its pages hold the network process over the memory limit");
        // Whoever is ended next for the network process must have been busy since.
        for (auto& entry : watched_) entry.second.cpu_ticks_at_calm = entry.second.cpu_ticks;
        network_waits_ = true;
      }
      budgets[network_.pid] = TimeToNextLook(std::min(static_cast<uint64_t>(held), limit_bytes_), limit_bytes_,
                                             fastest_growth_);
      // What waits for time to pass (an ended process to go, the Blobs it kept to come back,
      // the next end to be due) is looked at again by the wall clock: the network process may
      // hold still meanwhile.
      if (network_waits_) wall = std::min(wall, kNetworkEndsApart);
    }
  }
  for (const auto& [pid, budget] : budgets) {
    if (!Alarm(pid, budget)) wall = std::min(wall, budget);
  }
  if (watched_.empty() || wall == std::chrono::milliseconds::max()) {
    look_.Remove();
  } else {
    LookIn(wall);
  }
}

void WebProcessMemoryWatch::EndWatched(const std::string& process, const char* why) {
  auto it = watched_.find(process);
  if (it == watched_.end()) return;
  ending_.push_back(Ending{processes_.Get(process), clock_()});
  if (alarms_) alarms_->Clear(it->second.pid);
  watched_.erase(it);
  end_(process, why);
}

bool WebProcessMemoryWatch::ReadNetworkProcess(int64_t* held) {
  const WebProcesses::Process network = processes_.NetworkProcess();
  if (network.pid != network_.pid || network.started_ticks != network_.started_ticks) {
    // Another one (or none): what was known of the one before says nothing of it.
    if (alarms_ && network_.pid) alarms_->Clear(network_.pid);
    network_ = network;
    held_at_end_ = -1;
  }
  if (!network_.pid) return false;
  *held = processes_.reader().AnonymousResidentBytes(network_.pid);
  return *held >= 0;
}

std::vector<WebProcessMemoryWatch::Suspect> WebProcessMemoryWatch::JudgeNetworkProcess(int64_t held) {
  const auto now = clock_();
  const platform::ProcessReader& reader = processes_.reader();
  for (auto it = ending_.begin(); it != ending_.end();) {
    const std::optional<platform::ProcessStat> stat = reader.Stat(it->process.pid);
    const bool alive = stat && stat->started_ticks == it->process.started_ticks && stat->state != 'Z' &&
                       stat->state != 'X';
    it = alive && now - it->since < kEndTakesAtMost ? it + 1 : ending_.erase(it);
  }
  const int64_t limit = static_cast<int64_t>(limit_bytes_);
  // What an ended web process kept in the network process is given back at once, after the
  // messages it sent before its end (which still add to it).
  if (held_at_end_ >= 0 && held < held_at_end_ - limit / 10) held_at_end_ = -1;
  network_waits_ = false;
  if (held <= limit) {
    if (held < limit / 2) {
      for (auto& entry : watched_) entry.second.cpu_ticks_at_calm = entry.second.cpu_ticks;
      held_at_end_ = -1;
    }
    network_over_told_ = false;
    return {};
  }
  // Nobody else is ended while a web process that was ended is still there, or before the
  // network process gave back what it kept, unless it keeps growing towards the limit and a
  // half (somebody else fills it) or gives nothing back for long.
  const bool giving_back = held_at_end_ >= 0 && static_cast<double>(held) < kPlannedMost * static_cast<double>(limit) &&
                           now - ended_at_ < kEndTakesAtMost;
  if (!ending_.empty() || giving_back || now - network_named_at_ < kNetworkEndsApart) {
    network_waits_ = true;
    return {};
  }
  // Each kind, the busiest first.
  std::vector<std::pair<uint64_t, std::string>> kinds[3];
  for (const auto& [process, watched] : watched_) {
    const uint64_t used = watched.cpu_ticks - watched.cpu_ticks_at_calm;
    if (!processes_.Shown(process)) {
      kinds[static_cast<int>(Suspicion::kShowsNoPage)].emplace_back(used, process);
    } else if (used > 0) {
      kinds[static_cast<int>(processes_.ShowsWebApp(process) ? Suspicion::kWebApp : Suspicion::kOtherSite)]
          .emplace_back(used, process);
    }
  }
  std::vector<Suspect> suspects;
  for (int kind = 0; kind < 3; ++kind) {
    std::stable_sort(kinds[kind].begin(), kinds[kind].end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : kinds[kind]) suspects.push_back(Suspect{entry.second, static_cast<Suspicion>(kind)});
  }
  if (suspects.empty() && !network_over_told_) {
    CEF_LOG_WARN("network process holds {} MiB, over the limit of {} MiB; no web process was busy since it held half",
                 held >> 20, limit_bytes_ >> 20);
  }
  network_over_told_ = true;
  return suspects;
}

}  // namespace cef_internal
