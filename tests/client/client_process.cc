/*
 * Starts the client as a child process from a private copy of the installation and watches its
 * windows from outside. Installation copies the dist folder into a fresh temporary folder, removes
 * what earlier runs left there, and reads or edits config.ini line by line. ClientProcess spawns
 * that copy's program with an edited environment, sends its standard output to /dev/null and its
 * standard error to a file of its own, and reaps it by polling waitpid. The window helpers run
 * xdotool through a shell, ask again for listings that hit an X error, and send close requests
 * through their own Xlib connection.
 */
#include "client/client_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/private_display.h"
#include "support/temp_directory.h"

// Read by the ClientProcess constructor to pass the test's own environment on to the client, minus
// the variables it drops or replaces.
extern char** environ;

namespace client_test {
namespace fs = std::filesystem;

Installation::Installation() {
  std::string base = fs::temp_directory_path().string() + "/kelvora-install-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; when it fails, dir_ stays empty, so nothing is copied
  // and the destructor removes nothing.
  if (::mkdtemp(base.data()) == nullptr) return;
  // copy_symlinks keeps links in the dist folder as links instead of copying what they point to.
  fs::copy(KELVORA_DIST_DIR, base, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Files a run of the build's own copy may have left behind.
  for (const char* leftover : {"kelvora.pid", "logs", "cef_temp"}) {
    // An error code instead of an exception, so a leftover that is not there is simply passed
    // over.
    std::error_code ignored;
    fs::remove_all(base + "/" + leftover, ignored);
  }
  // Set only after the copy, with the trailing "/" that File() relies on to join names.
  dir_ = base + "/";
}

Installation::~Installation() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string Installation::Setting(const std::string& key) const {
  std::ifstream config(File("config.ini"));
  for (std::string line; std::getline(config, line);) {
    // A prefix test on each raw line, so the first line starting with "key=" wins, whatever
    // section it is in; "Protocol=http" gives "http", while "Protocol = http" does not match.
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

std::string Installation::WebBaseUrl() const {
  const std::string protocol = Setting("Protocol");
  return (protocol.empty() ? "https" : protocol) + "://" + Setting("BaseDomain");
}

std::string Installation::Logs() const {
  std::string text;
  std::error_code ignored;
  // With the error code, a missing logs folder gives empty text instead of throwing; files follow
  // in the order the directory iterator yields them.
  for (const auto& file : std::filesystem::directory_iterator(File("logs"), ignored)) {
    text += test_support::ReadFile(file.path().string());
  }
  return text;
}

bool Installation::AddServerSetting(const std::string& key, const std::string& value) const {
  std::stringstream text;
  text << std::ifstream(File("config.ini")).rdbuf();
  std::string ini = text.str();
  const size_t server = ini.find("[Server]");
  // No [Server] section: the file is left unchanged.
  if (server == std::string::npos) return false;
  // The new line goes right below the header line, as the section's first key.
  ini.insert(ini.find('\n', server) + 1, key + "=" + value + "\n");
  // True when the rewritten text was written without a stream error.
  return static_cast<bool>(std::ofstream(File("config.ini"), std::ios::trunc) << ini);
}

// The pid and this object's address together name the stderr file, so two clients started in one
// test each get their own file.
ClientProcess::ClientProcess(const Installation& installation, bool with_display, const Environment& changes)
    : stderr_path_(installation.File("stderr-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt")) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string line = *entry;
    // Without DISPLAY and WAYLAND_DISPLAY the client has no display to open.
    if (!with_display && (line.rfind("DISPLAY=", 0) == 0 || line.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
    // A variable named in `changes` is skipped here and added again below, so a change replaces it
    // instead of adding a second entry; a nullopt value is never added again, which removes it.
    if (changes.count(line.substr(0, line.find('=')))) continue;
    env.push_back(line);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // envp points into the strings of env, which stay alive until posix_spawn has returned.
  for (auto& line : env) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::string program = installation.File("kelvora");
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child starts in the installation folder, so relative paths the client uses resolve inside
  // the copy.
  posix_spawn_file_actions_addchdir_np(&actions, installation.dir().c_str());
  // On failure pid_ is -1: WaitForEnd then returns nullopt at once, and the destructor kills
  // nothing.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ClientProcess::~ClientProcess() {
  // Only a process not yet reaped is killed, since a reaped pid may already belong to another
  // process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> ClientProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const std::optional<int> end = WaitForEnd(timeout);
  // By WaitForEnd's encoding, a value of 128 or more means a signal ended the process: SIGSEGV
  // (11) gives 139, and that gives nullopt here.
  if (end && *end >= 128) return std::nullopt;
  return end;
}

std::optional<int> ClientProcess::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 20 ms; once reaped, status_ is kept, so later calls return it without calling
  // waitpid again. A zero timeout checks exactly once.
  while (pid_ > 0 && !status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The shell's convention: a normal exit gives its code, a signal gives 128 plus the signal
      // number.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::string ClientProcess::Stderr() const {
  std::ifstream file(stderr_path_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string RunCommand(const std::string& command) {
  // pclose is the deleter, so the command is waited for however this returns; only standard output
  // is captured, unless the command adds 2>&1.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  std::string out;
  char chunk[256];
  while (size_t count = std::fread(chunk, 1, sizeof chunk, pipe.get())) out.append(chunk, count);
  return out;
}

std::string ScreenPath(const std::string& name) {
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  // Does nothing when the folder already exists.
  fs::create_directories(screens);
  return (screens / name).string();
}

bool ScreenshotWindow(const std::string& window, const std::string& name) {
  // import holds the whole X server while it works and hangs if the window goes away,
  // freezing every other client on the display: the time limit ends it.
  return std::system(("timeout -s KILL 20 import -window " + window + " '" + ScreenPath(name) + "'").c_str()) == 0;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Empty lines are dropped, so an empty line never counts as a window id.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// xdotool ends on the X error of a window that goes away while it reads the window
// list (a menu, a drag's picture): such a listing is asked again, not taken as "none".
std::vector<std::string> SearchWindows(const std::string& criteria) {
  std::vector<std::string> ids;
  // At most 10 listings; if the tenth still has an X error, the ids of that last listing are
  // returned.
  for (int attempt = 0; attempt < 10; ++attempt) {
    ids.clear();
    bool failed = false;
    for (const std::string& line : Lines(RunCommand("xdotool search --all --onlyvisible " + criteria + " 2>&1"))) {
      // A line made only of digits is a window id; any other line is a message, and only an "X
      // Error" message makes the listing be asked again.
      if (line.find_first_not_of("0123456789") == std::string::npos) {
        ids.push_back(line);
      } else {
        failed = failed || line.find("X Error") != std::string::npos;
      }
    }
    if (!failed) break;
  }
  return ids;
}

}  // namespace

std::vector<std::string> FindVisibleWindows(pid_t pid, const std::string& class_name) {
  // The ^...$ anchors make xdotool match the whole class name; the name is a regular expression,
  // in single quotes for the shell.
  return SearchWindows("--pid " + std::to_string(pid) + " --class '^" + class_name + "$'");
}

std::vector<std::string> FindVisibleWindowsByTitle(pid_t pid, const std::string& title) {
  return SearchWindows("--pid " + std::to_string(pid) + " --name '^" + title + "$'");
}

std::string WaitForVisibleWindow(pid_t pid, const std::string& name, std::chrono::milliseconds timeout,
                                 bool by_title) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The do-while makes at least one search even when the timeout is zero.
  do {
    auto found = by_title ? FindVisibleWindowsByTitle(pid, name) : FindVisibleWindows(pid, name);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

bool WaitForNoVisibleWindow(pid_t pid, const std::string& class_name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Returns true at once when no matching window is visible.
  while (!FindVisibleWindows(pid, class_name).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Returning 0 makes Xlib carry on after the error instead of ending the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool RequestWindowClose(const std::string& window) {
  // The window may be gone by now; Xlib's default handler would end the test on that.
  const XErrorHandler previous_handler = XSetErrorHandler(IgnoreXError);
  // A connection of its own to the display named by DISPLAY, closed before returning.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    XSetErrorHandler(previous_handler);
    return false;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  // xdotool prints window ids in decimal; std::stoul throws on text that is not a number.
  event.xclient.window = static_cast<::Window>(std::stoul(window));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // WM_PROTOCOLS carrying WM_DELETE_WINDOW in the first data slot is the close request of the
  // ICCCM standard; the window's client decides whether to close.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask and propagation off, the event goes to the client that created the window.
  // A nonzero result only means Xlib accepted the event, not that the window closed.
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  // XCloseDisplay flushes the output buffer, so the event reaches the server before the connection
  // ends.
  XCloseDisplay(display);
  XSetErrorHandler(previous_handler);
  return sent;
}

bool Xdotool(const std::string& arguments) { return test_support::RunXdotool(arguments + " >/dev/null 2>&1"); }

bool ClickAt(const std::string& window, int x, int y) {
  // The coordinates are relative to the window; button 1 is the left button.
  return Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

}  // namespace client_test
