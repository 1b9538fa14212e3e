#include "client/browser_module_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "client/client_browser_host.h"
#include "client/client_constants.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

// Defined when the browser side is linked into the binary (the tests); the program
// leaves it undefined and loads the module instead.
extern "C" BrowserModule* KelvoraCreateBrowserModule(BrowserHost* host) __attribute__((weak));

namespace {

constexpr const char* kModuleFile = kBrowserModuleFile;
constexpr const char* kFactoryName = kBrowserModuleFactory;

// UI thread only.
struct LoaderState {
  std::unique_ptr<BrowserModule> module;  // set once its engine runs
  bool failed = false;
  void* preloaded = nullptr;  // the library, opened ahead of its first need
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

// What LoadedBrowserModule answers on other threads.
std::atomic<BrowserModule*> g_loaded{nullptr};

bool IsLinkedIn() { return KelvoraCreateBrowserModule != nullptr; }

// A binary with the browser side linked in starts the engine itself when it needs one.
BrowserModule* LinkedModule() {
  static const std::unique_ptr<BrowserModule> linked(KelvoraCreateBrowserModule(&ClientBrowserHost::Get()));
  return linked.get();
}

void* OpenModuleLibrary() {
  const std::string path = platform::ExecutableDirectory() + kModuleFile;
  // Every symbol is bound now, so a module that does not fit the program fails here
  // and not at some later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) KLOG_ERROR("the browser module cannot be loaded: {}", dlerror());
  return library;
}

// The library is never closed: the engine's GObject types cannot be unregistered.
std::unique_ptr<BrowserModule> CreateModule() {
  LoaderState& state = State();
  void* library = state.preloaded ? state.preloaded : OpenModuleLibrary();
  if (!library) return nullptr;
  auto* factory = reinterpret_cast<BrowserModule* (*)(BrowserHost*)>(dlsym(library, kFactoryName));
  if (!factory) {
    KLOG_ERROR("the browser module has no {}", kFactoryName);
    return nullptr;
  }
  return std::unique_ptr<BrowserModule>(factory(&ClientBrowserHost::Get()));
}

}  // namespace

BrowserModule* GetBrowserModule() {
  if (IsLinkedIn()) return LinkedModule();
  LoaderState& state = State();
  if (state.module) return state.module.get();
  if (state.failed) return nullptr;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::unique_ptr<BrowserModule> module = CreateModule();
  const auto loaded = Clock::now();
  if (module && module->StartEngine(platform::ExecutableDirectory() + "cef_temp/")) {
    const auto Ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    KLOG_INFO("browser module ready: {} ms to load (what the background load left), {} ms to start the engine",
              Ms(loaded - start), Ms(Clock::now() - loaded));
    state.module = std::move(module);
    g_loaded = state.module.get();
    return state.module.get();
  }
  if (module) KLOG_ERROR("the browser engine did not start");
  state.failed = true;
  // Without its engine the client cannot show a page: it ends, as it always has when
  // the engine does not start.
  nbase::PostQuitMessage(0);
  return nullptr;
}

BrowserModule* LoadedBrowserModule() { return IsLinkedIn() ? LinkedModule() : g_loaded.load(); }

void PreloadBrowserModule() {
  LoaderState& state = State();
  if (IsLinkedIn() || state.module || state.failed || state.preloaded) return;
  // On this thread while it runs no GTK: the constructors of the engine's libraries
  // take GModule's lock inside the dynamic loader's lock, and GTK on this thread takes
  // them in the opposite order, so a load on another thread could freeze both.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  state.preloaded = OpenModuleLibrary();
  if (state.preloaded) {
    KLOG_INFO("browser module loaded ahead in {} ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
}

void QuitClientWhenBrowsersClosed(int exit_code) {
  // Decided on the UI thread, where the module is loaded, so a module that arrives in
  // the meantime is asked too.
  if (!nbase::ThreadManager::IsOnThread(kThreadUI)) {
    nbase::ThreadManager::PostTask(kThreadUI, [exit_code] { QuitClientWhenBrowsersClosed(exit_code); });
    return;
  }
  if (BrowserModule* module = LoadedBrowserModule()) {
    module->QuitWhenBrowsersClosed(exit_code);
  } else {
    nbase::ThreadManager::PostTask(kThreadUI, [exit_code] { nbase::PostQuitMessage(exit_code); });
  }
}

void ShutdownBrowserModule() {
  LoaderState& state = State();
  g_loaded = nullptr;
  if (state.module) {
    state.module->ShutdownEngine();
    state.module.reset();
  }
}
