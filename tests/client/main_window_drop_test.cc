// The main window as a drop site, on the real program under a window manager: a user drags
// something from another program's window over the main window, which comes forward; a
// drop there opens or inserts nothing, and the source is told that nothing was taken.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/tier.h"
#include "support/wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace client_test;

// The drag source program (tests/support/drag_source_main.cc), its output read line by line.
class DragSource {
 public:
  DragSource(int x, int y) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    char* argv[] = {const_cast<char*>(KELVORA_TEST_DRAG_SOURCE), const_cast<char*>(xs.c_str()),
                    const_cast<char*>(ys.c_str()), nullptr};
    if (posix_spawn(&pid_, KELVORA_TEST_DRAG_SOURCE, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~DragSource() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // The next line that starts with `prefix`, without it; empty when none came in time.
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (out_ < 0 || left.count() <= 0) return "";
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class MainWindowDropSite : public StandinDesktopTest {};

KELVORA_TEST_TIER(MainWindowDropSite, kEndToEnd);

TEST_F(MainWindowDropSite, ADragEnteringTheWindowBringsItForwardAndTheDropTakesNothing) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(test_support::WaitUntil([&] {
    return Xdotool("windowactivate --sync " + login) && display_.ActiveWindow() == std::stoul(login);
  }));
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001"));
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123"));
  ASSERT_TRUE(ClickAt(login, 200, 340));
  const std::string main_text = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
  ASSERT_FALSE(main_text.empty()) << client.Stderr();
  const unsigned long main = std::stoul(main_text);
  ASSERT_TRUE(test_support::WaitUntil([&] { return display_.GetGeometry(main).width > 0; }));
  const auto place = display_.GetGeometry(main);

  // Another program's window over the main window's top-left corner has the focus.
  DragSource source(place.x + 10, place.y + 10);
  const std::string source_text = source.WaitForLine("READY ", test_support::kStateDeadline);
  ASSERT_FALSE(source_text.empty()) << "the drag source did not show";
  const unsigned long source_window = std::stoul(source_text);
  ASSERT_TRUE(test_support::WaitUntil([&] {
    return Xdotool("windowactivate --sync " + source_text) && display_.ActiveWindow() == source_window;
  }));
  ASSERT_TRUE(display_.IsAbove(source_window, main));

  // The user drags its label over the main window's caption, away from the source.
  ASSERT_TRUE(Xdotool("mousemove --sync --window " + source_text + " 80 40 mousedown 1"));
  const int target_x = place.x + place.width / 2, target_y = place.y + 20;
  const auto from = display_.GetGeometry(source_window);
  for (int step = 1; step <= 12; ++step) {
    const int x = from.x + 80 + (target_x - from.x - 80) * step / 12;
    const int y = from.y + 40 + (target_y - from.y - 40) * step / 12;
    ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
    std::this_thread::sleep_for(30ms);  // the pace of a hand: GTK reads each position of the drag
  }
  const bool forward = test_support::WaitUntil([&] {
    Xdotool("mousemove --sync " + std::to_string(target_x + 1) + " " + std::to_string(target_y));
    Xdotool("mousemove --sync " + std::to_string(target_x) + " " + std::to_string(target_y));
    return display_.ActiveWindow() == main && display_.IsAbove(main, source_window);
  });
  ScreenshotWindow("root", "main_window_drag_over.png");
  EXPECT_TRUE(forward) << "the main window did not come forward during the drag";

  ASSERT_TRUE(Xdotool("mouseup 1"));
  EXPECT_EQ(source.WaitForLine("DROP ", test_support::kStateDeadline), "refused")
      << "the source must keep what it offered";
  // The window still shows its tab: nothing was opened by the drop. (Asked until
  // answered: a listing of every window fails while the drag's picture goes away.)
  EXPECT_TRUE(
      test_support::WaitUntil([&] { return FindVisibleWindows(client.pid(), "MultiBrowserForm").size() == 1u; }));
}

}  // namespace
