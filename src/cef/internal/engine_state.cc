/*
 * Holds the engine layer's process-wide state in file-local globals: an atomic running flag read
 * without a lock, and the UI thread's id and task runner, which one mutex guards.
 */
#include "cef/internal/engine_state.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace cef_internal {
namespace {

std::atomic<bool> g_running{false};
std::mutex g_thread_mutex;
std::thread::id g_ui_thread;
CefUiTaskRunner g_ui_task_runner;

}  // namespace

bool EngineRunning() { return g_running.load(std::memory_order_acquire); }

bool OnEngineThread() {
  std::lock_guard<std::mutex> lock(g_thread_mutex);
  return EngineRunning() && std::this_thread::get_id() == g_ui_thread;
}

void MarkEngineStarted(CefUiTaskRunner runner) {
  {
    std::lock_guard<std::mutex> lock(g_thread_mutex);
    g_ui_thread = std::this_thread::get_id();
    g_ui_task_runner = std::move(runner);
  }
  // The flag is set only after the guarded pair is filled, with release order, so a thread whose
  // acquire load sees it true also sees the thread and runner of that start.
  g_running.store(true, std::memory_order_release);
}

void MarkEngineStopped() { g_running.store(false, std::memory_order_release); }

CefUiTaskRunner UiTaskRunner() {
  std::lock_guard<std::mutex> lock(g_thread_mutex);
  return g_ui_task_runner;
}

}  // namespace cef_internal
