#pragma once
// Engine start-up and shutdown. The engine runs on the thread that calls
// CefInitialize (GTK must be usable there) and is driven by that thread's GLib main
// loop, which the program runs itself.

#include "cef/cef_base.h"
#include "cef/cef_command_line.h"
#include "cef/cef_string.h"
#include "cef/cef_task.h"
#include "cef/cef_types.h"

class CefMainArgs {
 public:
  CefMainArgs() = default;
  CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
  int argc = 0;
  char** argv = nullptr;
};

struct CefSettings {
  int no_sandbox = 0;
  CefString browser_subprocess_path;  // unused: the engine starts its own web processes
  int windowless_rendering_enabled = 0;
  // The engine's data (cookies are never written), cache and storage live here.
  CefString cache_path;
  int persist_session_cookies = 0;
  int persist_user_preferences = 0;
  CefString user_agent;
  CefString locale;
  // The layer's own log file; empty: standard error.
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  // Folder of the web-process extension; empty: "cef/" beside the executable.
  CefString resources_dir_path;
  int remote_debugging_port = 0;
  // Comma-separated; the first also sets the pages' language.
  CefString accept_language_list;
  // A CA file (PEM) whose server certificates the pages accept as well, each for the
  // host it names; empty: the system trust store only. The web application's server
  // (CefSetPageBridgeOrigin) is asked for its certificate before its first page loads,
  // once per origin; its pages wait for the answer at most `certificate_probe_timeout_ms`
  // (0: 10 s), the name lookup included.
  CefString ca_file_path;
  int certificate_probe_timeout_ms = 0;
  // The program's task queue of the thread that calls CefInitialize: tasks posted to
  // TID_UI join it, in one order with the program's own. Empty: the layer queues them
  // on the GLib main loop itself.
  CefUiTaskRunner ui_task_runner;
  // The memory a web process may take before it is ended (its pages then say so), in MiB;
  // 0: no limit. Checked every `web_process_memory_check_seconds` (0: every 5 s).
  int web_process_memory_limit_mb = 0;
  double web_process_memory_check_seconds = 0;
};

// Custom schemes are not supported; the registrar accepts none.
class CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, int options) { return false; }
};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // On the engine's UI thread, once the engine context exists (after CefInitialize).
  virtual void OnContextInitialized() {}
};

class CefApp : public virtual CefBaseRefCounted {
 public:
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {}
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
};

// Always -1: this process is never one of the engine's sub-processes (the engine
// starts its own web processes).
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);
// Starts the engine on the calling thread. False when GTK cannot start (no display)
// or the engine already runs.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info);
// Closes every browser that is still open (without notifications) and frees the
// engine. Posted engine tasks that have not run are dropped.
void CefShutdown();
// Display scaling is GTK's own; nothing to do.
void CefEnableHighDPISupport();
