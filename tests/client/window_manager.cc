/*
 * Runs openbox as a child process on the test display and stops it on destruction; the constructor
 * polls Running, which reads the root window's supporting-WM property, until openbox has taken the
 * screen.
 */
#include "client/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace client_test {

WindowManager::WindowManager() {
  std::string program = "openbox";
  std::string option = "--sm-disable";
  char* argv[] = {program.data(), option.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // openbox's stdout and stderr go to /dev/null, keeping its output out of the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Polls every 20 ms up to 750 times, so at most 15 seconds; a failed spawn skips the wait.
  for (int i = 0; i < 750 && pid_ > 0 && !Running(); ++i) ::usleep(20 * 1000);
}

WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool WindowManager::Running() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // Asks for one window-typed item of the property; a window manager announces itself by setting
  // it.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return found;
}

}  // namespace client_test
