// A program that watches SIGTERM and SIGINT as the client does, then behaves as told:
//   platform_signal_watch_helper WAY END_AFTER_MS
//     answering    the UI loop runs; a signal's callback ends the loop: exit 0
//     stuck        the loop never runs again (its thread waits forever)
//     road-hangs   the loop runs, but the callback never returns
//     hangs-later  the callback ends the loop; after the watch is gone the program hangs
//                  (as a static destructor that waits for a thread that never ends)
//     watch-gone   the watch is destroyed before any signal comes
// Writes "watching" once the watch is set and "signal N" when the callback runs.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/termination_signals.h"

namespace {

[[noreturn]] void WaitForever() {
  for (;;) ::pause();
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string way = argv[1];
  const std::chrono::milliseconds end_after(std::atoi(argv[2]));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto watch = platform::WatchTerminationSignals(
      [&](int signal) {
        Say("signal " + std::to_string(signal));
        if (way == "road-hangs") WaitForever();
        g_main_loop_quit(loop);
      },
      end_after);
  if (!watch) return 3;
  if (way == "watch-gone") watch.reset();
  Say("watching");
  if (way == "stuck" || way == "watch-gone") WaitForever();
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  watch.reset();
  if (way == "hangs-later") WaitForever();
  return 0;
}
