#include "platform/program_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/run_watcher.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);

    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes_, &no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The last file action: the child keeps no descriptor beyond 0, 1 and 2.
  void CloseTheRest() { posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  posix_spawn_file_actions_t* mutable_actions() { return &actions_; }
  posix_spawnattr_t* mutable_attributes() { return &attributes_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

constexpr size_t kMaxOutput = 64 * 1024;

// A pipe, both ends close-on-exec.
struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
  }
  bool ok() const { return readEnd && writeEnd; }
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// The messages of the run's watcher as they arrive, whole or in parts.
class WatcherMessages {
 public:
  // Reads what is there; false once the watcher is gone (its end of the pipe closed).
  bool Read(int fd, ProgramRun& run, pid_t& program, bool acceptEnd) {
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      pending_[filled_++] = buffer[i];
      if (filled_ < sizeof pending_) continue;
      filled_ = 0;
      RunWatcherMessage message;
      std::memcpy(&message, pending_, sizeof message);
      if (message.kind == RunWatcherMessage::kStarted) program = message.value;
      if (message.kind == RunWatcherMessage::kEnded && acceptEnd && !run.ended) {
        run.ended = true;
        run.status = message.value;
      }
    }
    return true;
  }

 private:
  char pending_[sizeof(RunWatcherMessage)] = {};
  size_t filled_ = 0;
};

void Append(std::string& output, const char* data, size_t size) {
  output.append(data, std::min(size, kMaxOutput - std::min(kMaxOutput, output.size())));
}

// Reads what `output` holds now; closes it once nothing writes to it any more.
void ReadOutput(UniqueFd& output, std::string& text) {
  char buffer[4096];
  const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
  if (count > 0) Append(text, buffer, static_cast<size_t>(count));
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) output.reset();
}

// The output and the watcher's messages until the watcher is gone. At `deadline` the run
// is given up on: the lifeline closed, the watcher kills whatever still runs, and an end
// told after that does not count.
void FollowRun(UniqueFd& output, UniqueFd& status, UniqueFd& lifeline, std::chrono::steady_clock::time_point deadline,
               ProgramRun& run, pid_t& program) {
  WatcherMessages messages;
  while (status) {
    int timeout = -1;
    if (lifeline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        lifeline.reset();
        run.timedOut = !run.ended;
        continue;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 60 * 60 * 1000));
    }
    pollfd watch[2] = {{output.get(), POLLIN, 0}, {status.get(), POLLIN, 0}};
    const int ready = ::poll(watch, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      // Nothing more can be followed: the watcher is told to end everything.
      lifeline.reset();
      run.timedOut = !run.ended;
      return;
    }
    if (output && watch[0].revents != 0) ReadOutput(output, run.output);
    if (watch[1].revents != 0 && !messages.Read(status.get(), run, program, !run.timedOut)) status.reset();
  }
}

}  // namespace

bool ProgramRun::Succeeded() const {
  return started && ended && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramRun RunProgramToEnd(const std::vector<std::string>& arguments, const std::string& folder,
                           std::chrono::milliseconds limit, const std::vector<std::string>& extraEnvironment) {
  ProgramRun run;
  if (arguments.empty()) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Pipe output;
  Pipe execReport;  // closed by a successful exec, else the errno of what failed
  Pipe status;      // the watcher's messages
  Pipe lifeline;    // closed by this side to give up on the run
  if (!output.ok() || !execReport.ok() || !status.ok() || !lifeline.ok()) return run;

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);

  const pid_t caller = ::getpid();
  const pid_t watcher = ::fork();
  if (watcher < 0) return run;
  if (watcher == 0) {
    RunWatcher(caller, {execReport.writeEnd.get(), output.writeEnd.get(), status.writeEnd.get(), lifeline.readEnd.get()},
               folder.c_str(), argv.data(), envp.data());
  }
  output.writeEnd.reset();
  execReport.writeEnd.reset();
  status.writeEnd.reset();
  lifeline.readEnd.reset();

  int execError = 0;
  ssize_t got = 0;
  while ((got = ::read(execReport.readEnd.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  run.started = got == 0;
  if (!run.started) lifeline.writeEnd.reset();
  pid_t program = 0;
  FollowRun(output.readEnd, status.readEnd, lifeline.writeEnd, deadline, run, program);
  // The watcher is gone (its end of `status` closed): only its exit is left to collect,
  // which a caller that ignores SIGCHLD leaves to the system.
  while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
  }
  // A watcher that went without telling the end (killed) left the program to die with it;
  // what the program started in its group must not stay.
  if (!run.ended && program > 0) ::kill(-program, SIGKILL);
  // What is left of the output: a watcher that ended as it should let nothing run that
  // holds it; one that was killed may have, and nobody waits for that.
  for (pollfd watch{output.readEnd.get(), POLLIN, 0};
       output.readEnd && run.output.size() < kMaxOutput && ::poll(&watch, 1, 0) > 0;) {
    ReadOutput(output.readEnd, run.output);
  }
  if (!run.started) run.ended = false;
  return run;
}

std::optional<pid_t> StartProgram(const std::string& path, const std::optional<std::string>& parameter) {
  if (path.empty()) return std::nullopt;
  std::vector<char*> arguments;
  arguments.push_back(const_cast<char*>(path.c_str()));
  if (parameter) arguments.push_back(const_cast<char*>(parameter->c_str()));
  arguments.push_back(nullptr);

  SpawnSettings settings;
  settings.CloseTheRest();
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), arguments.data(), environ) != 0) {
    return std::nullopt;
  }
  // Nobody waits for a started program; a small reaper keeps it from lingering as a zombie.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace platform
