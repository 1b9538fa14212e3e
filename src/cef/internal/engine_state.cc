#include "cef/internal/engine_state.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace cef_internal {
namespace {

std::atomic<bool> g_running{false};
std::mutex g_thread_mutex;
std::thread::id g_ui_thread;

}  // namespace

bool EngineRunning() { return g_running.load(std::memory_order_acquire); }

bool OnEngineThread() {
  std::lock_guard<std::mutex> lock(g_thread_mutex);
  return EngineRunning() && std::this_thread::get_id() == g_ui_thread;
}

void MarkEngineStarted() {
  {
    std::lock_guard<std::mutex> lock(g_thread_mutex);
    g_ui_thread = std::this_thread::get_id();
  }
  g_running.store(true, std::memory_order_release);
}

void MarkEngineStopped() { g_running.store(false, std::memory_order_release); }

}  // namespace cef_internal
