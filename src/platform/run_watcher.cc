#include "platform/run_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/process_stat.h"

namespace platform {
namespace {

// The watcher's descriptors once it has taken its own: the first two only until the
// program is started, and the program's as well (it keeps the first, close-on-exec).
constexpr int kExecReportFd = 3;
constexpr int kOutputFd = 4;
constexpr int kStatusFd = 5;
constexpr int kLifelineFd = 6;
constexpr int kFirstFreeFd = 7;

// The signals the watcher reads instead of dying of them: a child's end, and whatever asks
// it to stop (the forking thread's end arrives as SIGTERM). Blocked and read from a signalfd.
sigset_t WatchedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  return signals;
}

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigaction(signal, &action, nullptr);
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void Tell(RunWatcherMessage::Kind kind, int value) {
  RunWatcherMessage message;
  message.kind = kind;
  message.value = value;
  WriteAll(kStatusFd, &message, sizeof message);
}

// Why the program was not started, to the caller, and the watcher's end.
[[noreturn]] void GiveUp(int reportFd, int error) {
  WriteAll(reportFd, &error, sizeof error);
  ::_exit(127);
}

// The caller's pipe ends at 3 to 6 and no other descriptor above 2: the caller's files,
// sockets and locks are not held by the watcher (an flock would outlive the caller).
bool TakeDescriptors(const RunWatcherPipes& pipes) {
  const int wanted[] = {pipes.execReport, pipes.output, pipes.status, pipes.lifeline};
  int highest = kFirstFreeFd;
  for (int fd : wanted) highest = fd > highest ? fd : highest;
  // Copies above every slot first, so that placing one cannot close another.
  int copies[4];
  for (int i = 0; i < 4; ++i) {
    copies[i] = ::fcntl(wanted[i], F_DUPFD, highest + 1);
    if (copies[i] < 0) return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (::dup2(copies[i], kExecReportFd + i) != kExecReportFd + i) return false;
  }
  return ::close_range(kFirstFreeFd, ~0u, 0) == 0;
}

// In the program's process, forked from the watcher: it leads a group of its own and dies
// with the watcher (checked once more, since the watcher may have gone before the setting
// took). Default signal handling, standard input from /dev/null, standard output and
// error to the caller; the exec's errno to the caller when it fails.
[[noreturn]] void ExecProgram(pid_t watcher, const char* folder, char* const* argv, char* const* envp) {
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != watcher) ::_exit(127);
  for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    SetDisposition(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input >= 0 && input != 0) {
    ::dup2(input, 0);
    ::close(input);
  }
  if (input >= 0 && ::dup2(kOutputFd, 1) == 1 && ::dup2(kOutputFd, 2) == 2 && ::chdir(folder) == 0 &&
      ::fcntl(kExecReportFd, F_SETFD, FD_CLOEXEC) == 0 && ::close_range(kExecReportFd + 1, ~0u, 0) == 0) {
    ::execve(argv[0], argv, envp);
  }
  GiveUp(kExecReportFd, errno);
}

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

pid_t ToPid(const char* text) {
  pid_t pid = 0;
  for (; *text; ++text) pid = pid * 10 + (*text - '0');
  return pid;
}

// SIGKILL to every process whose parent is `self`.
void KillChildrenOf(pid_t self) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t got = ::getdents64(proc, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (!IsNumber(entry->d_name)) continue;
      const pid_t pid = ToPid(entry->d_name);
      ProcessStat stat;
      if (ReadProcessStat(pid, &stat) && stat.parent == self) ::kill(pid, SIGKILL);
    }
  }
  ::close(proc);
}

void DrainSignals(int signals) {
  signalfd_siginfo info[8];
  while (::read(signals, info, sizeof info) > 0) {
  }
}

// Kills the program's group, then every process still below the watcher: each that
// escaped the group (setsid, setpgid) becomes the watcher's own child once the process
// above it has died, and is killed in turn. Ends once the watcher has no child left.
void EndEverything(pid_t program, int signals) {
  const pid_t self = ::getpid();
  ::kill(-program, SIGKILL);
  for (;;) {
    KillChildrenOf(self);
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return;  // no child left
      if (done == 0) break;
    }
    // The next end, or a fresh look soon: a process may have become a child of the
    // watcher while it looked.
    pollfd watch{signals, POLLIN, 0};
    if (::poll(&watch, 1, 20) > 0) DrainSignals(signals);
  }
}

}  // namespace

[[noreturn]] void RunWatcher(pid_t caller, const RunWatcherPipes& pipes, const char* folder, char* const* argv,
                             char* const* envp) {
  const sigset_t watched = WatchedSignals();
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);
  // A signal the caller ignores would never reach the signalfd; one it handles must not
  // run the caller's handler here. A write to a caller that is gone is no reason to die.
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) SetDisposition(signal, SIG_DFL);
  SetDisposition(SIGPIPE, SIG_IGN);
  if (!TakeDescriptors(pipes)) GiveUp(pipes.execReport, errno);
  ::prctl(PR_SET_NAME, "run watcher");
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) GiveUp(kExecReportFd, errno);
  if (::getppid() != caller) ::_exit(127);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) GiveUp(kExecReportFd, errno);
  const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) GiveUp(kExecReportFd, errno);

  const pid_t watcher = ::getpid();
  // _Fork, not fork: no fork handler of the caller's libraries runs here.
  const pid_t program = ::_Fork();
  if (program < 0) GiveUp(kExecReportFd, errno);
  if (program == 0) ExecProgram(watcher, folder, argv, envp);
  // Set here too, so the group exists before the watcher may signal it.
  ::setpgid(program, program);
  ::close(kExecReportFd);
  ::close(kOutputFd);
  Tell(RunWatcherMessage::kStarted, program);

  bool stop = false;
  while (!stop) {
    pollfd watch[2] = {{signals, POLLIN, 0}, {kLifelineFd, POLLIN, 0}};
    const int ready = ::poll(watch, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // The caller writes nothing: its end closed means it gave up or is gone.
    if (watch[1].revents != 0) stop = true;
    if (watch[0].revents & POLLIN) {
      signalfd_siginfo info[8];
      const ssize_t got = ::read(signals, info, sizeof info);
      for (ssize_t i = 0; i * static_cast<ssize_t>(sizeof info[0]) < got; ++i) {
        if (info[i].ssi_signo != SIGCHLD) stop = true;
      }
    }
    // Whatever ended: the program, or an orphan that came to the watcher.
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) break;
      if (done == program) {
        Tell(RunWatcherMessage::kEnded, status);
        stop = true;
      }
    }
  }
  EndEverything(program, signals);
  ::_exit(0);
}

}  // namespace platform
