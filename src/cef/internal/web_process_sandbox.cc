/*
 * Decides whether WebKitGTK's bubblewrap sandbox can be turned on by running bwrap once, with the
 * sandbox's namespace options, around `true`. It then either enables the sandbox on a context or
 * logs why not. ProbeBubblewrap spawns the child with its error output on a pipe, WaitWithLimit
 * polls the child until it ends or kills it, and FirstLine puts the child's first error line into
 * the probe's reason. ConfigureWebProcessSandbox only reads the resulting SandboxProbe, so the
 * probe must run before it.
 */
#include "cef/internal/web_process_sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "cef/internal/cef_log.h"
#include "platform/glib_ptr.h"
#include "platform/unique_fd.h"

namespace cef_internal {
namespace {

// What the child wrote to its error output, first line only (its own explanation).
std::string FirstLine(int fd) {
  // Non-blocking, so the read loop ends on an empty pipe (EAGAIN) rather than waiting on a writer
  // that still holds the pipe open; an ended child gives EOF (0) once its buffered output is read.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  // Reads until EOF, an error other than EINTR, or at least 4096 bytes; the cap is checked before
  // each read, so up to 511 bytes more may be kept.
  while (text.size() < 4096 && ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  }
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The exit status of `pid`, or -1 when it has not ended by `limit` (it is then killed).
int WaitWithLimit(GPid pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The polling interval doubles from 1 ms up to 20 ms (1, 2, 4, 8, 16, 20, 20, ...), so a quick
  // child is seen within a few ms and a slow one is not spun on.
  auto pause = std::chrono::milliseconds(1);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, retrying on EINTR, so no zombie is left behind when -1 is
      // returned.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

SandboxProbe ProbeBubblewrap(std::chrono::milliseconds limit) {
  SandboxProbe probe;
  GCharPtr program(g_find_program_in_path("bwrap"));
  if (!program) {
    probe.reason = "no bwrap on PATH";
    return probe;
  }
  probe.program = program.get();
  // The namespaces and mounts the sandboxed web processes get: a new user (where
  // unprivileged), pid, network, ipc and uts namespace, /proc and /dev of their own.
  const char* argv[] = {program.get(), "--unshare-all", "--die-with-parent", "--new-session",
                        "--ro-bind",   "/",             "/",                 "--proc",
                        "/proc",       "--dev",         "/dev",              "--",
                        "true",        nullptr};
  GPid pid = 0;
  int error_fd = -1;
  GError* raw_error = nullptr;
  // DO_NOT_REAP_CHILD keeps the exit status for WaitWithLimit's waitpid; stdout is discarded, and
  // stderr comes back on error_fd.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                         G_SPAWN_CLOEXEC_PIPES),
                                nullptr, nullptr, &pid, nullptr, nullptr, &error_fd, &raw_error)) {
    GErrorPtr error(raw_error);
    probe.reason = std::string("bwrap cannot be started: ") + (error ? error->message : "unknown error");
    return probe;
  }
  platform::UniqueFd error_output(error_fd);
  const int status = WaitWithLimit(pid, limit);
  g_spawn_close_pid(pid);
  if (status == -1) {
    probe.reason = "bwrap did not finish within " + std::to_string(limit.count()) + " ms";
    return probe;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    probe.works = true;
    return probe;
  }
  // The child has ended by now, so its stderr is read without waiting; for example, exit code 1
  // with first line L gives "bwrap cannot set up a sandbox here (exit code 1): L", and a kill by
  // signal 9 with no output gives "(signal 9)".
  const std::string said = FirstLine(error_output.get());
  probe.reason = "bwrap cannot set up a sandbox here (" +
                 (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status))) +
                 (said.empty() ? std::string(")") : "): " + said);
  return probe;
}

bool ConfigureWebProcessSandbox(WebKitWebContext* context, const SandboxProbe& probe,
                                const std::vector<std::string>& readable) {
  if (!probe.works) {
    CEF_LOG_WARN("web processes run without a sandbox: {}", probe.reason);
    return false;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  std::string listed;
  for (const std::string& path : readable) {
    webkit_web_context_add_path_to_sandbox(context, path.c_str(), TRUE);
    listed += (listed.empty() ? "" : ", ") + path;
  }
  CEF_LOG_INFO("web processes sandboxed ({} works); read-only inside: {}", probe.program, listed);
  return true;
}

}  // namespace cef_internal
