#include "client/shell/browser_module_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "client/core/client_constants.h"
#include "client/shell/client_browser_host.h"
#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"
#include "kit/ui_comp/msg_box.h"
#include "novasel/modules/install/program_check.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

// Defined when the browser side is linked into the binary (the tests); the program
// leaves it undefined and loads the module instead.
extern "C" BrowserModule* KelvoraCreateBrowserModule(BrowserHost* host) __attribute__((weak));

namespace {

constexpr const char* kModuleFile = kBrowserModuleFile;
constexpr const char* kFactoryName = kBrowserModuleFactory;
constexpr wchar_t kCannotStartText[] = L"浏览器组件无法启动，请重新安装客户端。";

// UI thread only.
struct LoaderState {
  std::unique_ptr<BrowserModule> module;  // set once its engine runs
  bool failed = false;  // for good: the user has been told and the client ends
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
  // A module cut short (a copy or an update that did not finish) would not fail to load:
  // the loader would read past its end and the client would die on the spot.
  std::string why;
  if (!novasel::CheckSharedObject(path, why)) {
    KLOG_ERROR("the browser module {} cannot be loaded: {}", path, why);
    return nullptr;
  }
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
  std::unique_ptr<BrowserModule> module(factory(&ClientBrowserHost::Get()));
  if (!module) KLOG_ERROR("the browser module made no browser side");
  return module;
}

// UI thread: without its browser side the client cannot show a page. The user is told
// to reinstall (the log above says why), and the client ends once the box is closed.
void FailForGood(bool tellUser = true) {
  LoaderState& state = State();
  if (state.failed) return;
  state.failed = true;
  if (!tellUser) {
    KLOG_ERROR("the browser component cannot start");
    return;
  }
  KLOG_ERROR("the browser component cannot start: the client ends once the user has been told");
  // After what is already queued: a login window that is closing (登录) is gone by then,
  // and one that stays is the box's owner, which keeps the user from going on meanwhile.
  nbase::ThreadManager::PostTask(kThreadUI, [] {
    ui::Window* login = ui::Window::FindWindowByClass(nbase::UTF8ToUTF16(kLoginFormClass));
    ui::Window* owner = login && login->IsWindowVisible() ? login : nullptr;
    ui_comp::ShowMsgBox(owner, [](ui_comp::MsgBoxRet) { nbase::PostQuitMessage(); },
                        kCannotStartText, false, L"提示", false);
  });
}

}  // namespace

namespace {

BrowserModule* LoadAndStart(bool tellUser) {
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
  FailForGood(tellUser);
  return nullptr;
}

}  // namespace

BrowserModule* GetBrowserModule() { return LoadAndStart(true); }

BrowserModule* StartBrowserModuleUntold() { return LoadAndStart(false); }

bool BrowserModuleFailed() { return State().failed; }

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
  if (!state.preloaded) {
    FailForGood();
    return;
  }
  KLOG_INFO("browser module loaded ahead in {} ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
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
