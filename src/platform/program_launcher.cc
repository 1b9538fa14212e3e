#include "platform/program_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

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

// The child's end: waits for it at most until `deadline`, then kills its group. A wait
// that fails (someone else reaped it, or SIGCHLD is ignored) leaves `ended` false: what
// the program did is not known, so it is no success.
void WaitForChild(pid_t pid, std::chrono::steady_clock::time_point deadline, ProgramRun& run) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.ended = true;
      run.status = status;
      return;
    }
    if (done < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.timedOut = true;
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// In the child between fork and exec: only async-signal-safe calls. It leads a process
// group of its own and dies with the thread that started it (PR_SET_PDEATHSIG; checked
// once more, since that thread may have gone before the setting took). On failure the
// errno goes to `report` and the child ends.
[[noreturn]] void ExecChild(pid_t parent, int output, int report, const char* folder, char* const* argv,
                            char* const* envp) {
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input >= 0 && input != 0) {
    ::dup2(input, 0);
    ::close(input);
  }
  if (input >= 0 && ::dup2(output, 1) >= 0 && ::dup2(output, 2) >= 0 && ::chdir(folder) == 0 &&
      ::dup2(report, 3) == 3 && ::fcntl(3, F_SETFD, FD_CLOEXEC) == 0 && ::close_range(4, ~0u, 0) == 0) {
    ::execve(argv[0], argv, envp);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(3, &error, sizeof error);
  ::_exit(127);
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
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return run;
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  // The exec's outcome: closed by a successful exec, else the child's errno.
  if (::pipe2(ends, O_CLOEXEC) != 0) return run;
  UniqueFd execReport(ends[0]);
  UniqueFd execWriting(ends[1]);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) ExecChild(parent, writing.get(), execWriting.get(), folder.c_str(), argv.data(), envp.data());
  // Set here too, so the group exists before the parent may signal it.
  ::setpgid(pid, pid);
  writing.reset();
  execWriting.reset();
  int execError = 0;
  ssize_t got = 0;
  while ((got = ::read(execReport.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (got != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return run;
  }
  run.started = true;

  // The output until the program (and whatever it started) lets go of it, or the limit.
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{reading.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t count = ::read(reading.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    run.output.append(buffer, std::min(static_cast<size_t>(count), kMaxOutput - std::min(kMaxOutput, run.output.size())));
  }
  WaitForChild(pid, deadline, run);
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
