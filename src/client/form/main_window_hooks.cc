/*
 * Keeps one process-wide MainWindowHooks; MainWindow turns its stored id into a live window, and
 * Reset clears every member.
 */
#include "client/form/main_window_hooks.h"

MainWindowHooks& MainWindowHooks::Get() {
  static MainWindowHooks hooks;
  return hooks;
}

ui::Window* MainWindowHooks::MainWindow() {
  const ui::Window::Id id = Get().window;
  return id ? ui::Window::FromId(id) : nullptr;
}

void MainWindowHooks::Reset() { Get() = MainWindowHooks(); }
